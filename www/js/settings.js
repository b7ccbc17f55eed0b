// Choices remembered by this browser only.

const RTSP_PORT_KEY = 'vtx.rtspPort';
const PAGE_SIZE_KEY = 'vtx.pageSize';
export const DEFAULT_RTSP_PORT = 554;
export const PAGE_SIZES = [10, 25, 50, 100];

function read(key) {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function write(key, value) {
  try {
    localStorage.setItem(key, String(value));
  } catch {
    // Storage may be off (private mode); the choice then lasts for this page only.
  }
}

export function validPort(value) {
  const port = Number(value);
  return Number.isInteger(port) && port >= 1 && port <= 65535;
}

// The API does not tell the RTSP port, so the operator sets it here once.
export function rtspPort() {
  const stored = read(RTSP_PORT_KEY);
  return validPort(stored) ? Number(stored) : DEFAULT_RTSP_PORT;
}

export function setRtspPort(port) {
  if (validPort(port)) write(RTSP_PORT_KEY, Number(port));
}

export function pageSize() {
  const stored = Number(read(PAGE_SIZE_KEY));
  return PAGE_SIZES.includes(stored) ? stored : 25;
}

export function setPageSize(size) {
  if (PAGE_SIZES.includes(Number(size))) write(PAGE_SIZE_KEY, Number(size));
}

// What viewers open: this server's host, the RTSP port and the channel name.
export function viewerUrl(name) {
  let host = location.hostname;
  if (host.includes(':')) host = `[${host}]`;
  return `rtsp://${host}:${rtspPort()}/${name}`;
}
