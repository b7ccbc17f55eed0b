// The management API. Listings read their variables from the query string
// and changes from a form-encoded POST body, as the server expects.

export class ApiError extends Error {
  constructor(message, status, serverMessage = '') {
    super(message);
    this.status = status;
    this.serverMessage = serverMessage;
  }
}

// The server's messages in words an operator can act on.
const MESSAGES = {
  'user login failed.': 'Wrong user name or password.',
  'user not allow empty.': 'Enter a user name (at most 19 characters).',
  'pwd not allow empty.': 'Enter a password.',
  'user not allow empty': 'Enter a user name (at most 19 characters).',
  'pwd not allow empty': 'Enter a password (at most 49 characters).',
  'save failed.': 'The server could not save this. Please try again.',
  'rtsp url not allow empty': 'Enter the RTSP source URL (at most 1023 characters).',
  'rtsp url format error': 'The RTSP source URL must start with rtsp:// followed by an address.',
  'rtmp url format error': 'The RTMP target URL must start with rtmp:// followed by an address, or be left empty.',
  'rtsp name not allow empty': 'Enter a channel name (at most 99 characters).',
  'service overload': 'The server serves as many channels as it can. Delete a channel before adding another.',
  '[ip],[port] not allow empty': 'With a client ID, the broker address and a port from 1 to 65535 are required.',
  unauthorized: 'Your session has ended. Please log in again.',
};

export function describe(serverMessage, status) {
  if (serverMessage && MESSAGES[serverMessage]) return MESSAGES[serverMessage];
  if (serverMessage) return serverMessage;
  return `The request failed (HTTP ${status}).`;
}

const unauthorizedListeners = new Set();
export function onUnauthorized(listener) {
  unauthorizedListeners.add(listener);
}

function withoutEmpty(values) {
  const params = new URLSearchParams();
  for (const [name, value] of Object.entries(values || {})) {
    if (value === undefined || value === null || value === '') continue;
    params.set(name, String(value));
  }
  return params;
}

async function call(path, { query, form } = {}) {
  let url = path;
  const queryText = withoutEmpty(query).toString();
  if (queryText) url += `?${queryText}`;
  const init = { method: form ? 'POST' : 'GET', credentials: 'same-origin', headers: { Accept: 'application/json' } };
  if (form) {
    // Empty values are sent too: an empty password is a choice on some forms.
    const body = new URLSearchParams();
    for (const [name, value] of Object.entries(form)) body.set(name, value === undefined ? '' : String(value));
    init.body = body;
  }

  let response;
  try {
    response = await fetch(url, init);
  } catch {
    throw new ApiError('Cannot reach the server. Check the connection and try again.', 0);
  }
  const text = await response.text().catch(() => '');
  let body = null;
  try {
    body = text ? JSON.parse(text) : null;
  } catch {
    body = null;
  }
  const serverMessage = body && typeof body.message === 'string' ? body.message : '';
  if (response.status === 401) {
    for (const listener of unauthorizedListeners) listener();
    throw new ApiError(describe('unauthorized'), 401, serverMessage);
  }
  if (!response.ok) throw new ApiError(describe(serverMessage, response.status), response.status, serverMessage);
  if (!body) throw new ApiError('The server sent a reply this page does not understand.', response.status);
  return body;
}

// Web users log in with the MD5 digest of what they type; the stored
// password text of every web user is that digest.
export function passwordDigest(password) {
  if (!window.SparkMD5) {
    throw new ApiError('The MD5 library is missing from the server (vendor/spark-md5.min.js); run scripts/setup.', 0);
  }
  return window.SparkMD5.hash(password);
}

function list(body) {
  return { rows: Array.isArray(body.data) ? body.data : [], count: Number(body.count) || 0 };
}

function joinNames(names) {
  return names.join(',');
}

export const api = {
  login: (user, password) => call('/api/login', { form: { user, pwd: passwordDigest(password) } }),
  logout: () => call('/api/logout', { form: {} }),
  version: () => call('/api/version'),

  searchChannels: ({ page, limit, name, url }) =>
    call('/api/search', { query: { page, limit, rtsp_name: name, rtsp_url: url } }).then(list),
  saveChannel: ({ name, rtspUrl, rtmpUrl, collector }) =>
    call('/api/save', {
      form: { rtsp_name: name, rtsp_url: rtspUrl, ...(rtmpUrl ? { rtmp_url: rtmpUrl } : {}), collector: collector ? 1 : 0 },
    }),
  deleteChannels: (names) => call('/api/delete', { form: { rtsp_name: joinNames(names) } }),
  monitor: ({ page, limit, name }) => call('/api/monitor', { query: { page, limit, rtsp_name: name } }).then(list),

  searchUsers: ({ page, limit, user }) => call('/api/user_search', { query: { page, limit, user } }).then(list),
  saveUser: (user, password) => call('/api/user_save', { form: { user, pwd: passwordDigest(password) } }),
  deleteUsers: (names) => call('/api/user_delete', { form: { user: joinNames(names) } }),

  searchCredentials: ({ page, limit, user }) => call('/api/auth_search', { query: { page, limit, user } }).then(list),
  saveCredential: (user, password) => call('/api/auth_save', { form: { user, pwd: password } }),
  deleteCredentials: (names) => call('/api/auth_delete', { form: { user: joinNames(names) } }),

  getCluster: () => call('/api/cluster/get'),
  saveCluster: (settings) => call('/api/cluster/save', { form: settings }),
};
