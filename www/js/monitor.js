// Monitor: the channels being served and their RTSP viewer counts, refreshed
// every few seconds.
import { api } from './api.js';
import { clear, debounce, h, labelled, maskUrl, showMessage } from './dom.js';
import { viewerUrl } from './settings.js';
import { copyField, createPager } from './widgets.js';

const REFRESH_MS = 3000;

export function monitorPage() {
  let timer = 0;
  let running = false;
  let loadCount = 0;
  let refreshCount = 0;

  const nameFilter = labelled('monitor-filter-name', 'Name contains', { type: 'search', maxLength: 99, autocomplete: 'off' },
    'Exact letter case; no wildcards.');
  nameFilter.input.addEventListener('input', debounce(() => { pager.reset(); refreshNow(); }, 300));
  const auto = h('input', { id: 'monitor-auto', type: 'checkbox', checked: true, onchange: () => refreshNow() });
  const autoField = h('div', { class: 'field checkbox-field' }, auto,
    h('label', { for: 'monitor-auto' }, `Refresh every ${REFRESH_MS / 1000} seconds`));
  const refreshButton = h('button', { type: 'button', onclick: () => refreshNow() }, 'Refresh now');
  const summary = h('p', { class: 'summary', id: 'monitor-summary' });
  const listError = h('p', { class: 'form-error', role: 'alert', hidden: true });
  const tbody = h('tbody');
  const table = h('table', { class: 'data-table', id: 'monitor-table' },
    h('caption', { class: 'visually-hidden' }, 'Served channels and their viewers'),
    h('thead', {}, h('tr', {}, h('th', {}, 'Name'), h('th', {}, 'RTSP source'), h('th', { class: 'number' }, 'Clients'),
      h('th', {}, 'Viewer URL'))),
    tbody);
  const pager = createPager('Monitor', () => refreshNow());

  const element = h('section', { class: 'page', 'aria-labelledby': 'monitor-title' },
    h('div', { class: 'page-head' }, h('h1', { id: 'monitor-title' }, 'Monitor'), refreshButton),
    h('form', { class: 'toolbar', role: 'search', onsubmit: (e) => { e.preventDefault(); pager.reset(); refreshNow(); } },
      nameFilter.field, autoField),
    summary, listError,
    h('div', { class: 'table-wrap' }, table),
    pager.element);

  async function load() {
    const ticket = ++loadCount;
    const filter = nameFilter.input.value;
    try {
      const result = await api.monitor({ page: pager.page, limit: pager.limit, name: filter });
      if (ticket !== loadCount) return;
      if (pager.stepBackIfEmpty(result.rows.length)) return;
      showMessage(listError, '');
      // The total counts every served channel, whatever the filter.
      pager.update({ rows: result.rows.length, total: filter ? undefined : result.count,
        noun: result.count === 1 ? 'channel' : 'channels' });
      const clients = result.rows.reduce((sum, r) => sum + (Number(r.client_count) || 0), 0);
      summary.textContent = `${result.count} ${result.count === 1 ? 'channel' : 'channels'} served · `
        + `${clients} ${clients === 1 ? 'client' : 'clients'} on this page · updated ${new Date().toLocaleTimeString()}`;
      render(result.rows, filter);
    } catch (error) {
      if (ticket === loadCount) showMessage(listError, error.message);
    }
  }

  function render(rows, filter) {
    clear(tbody);
    if (rows.length === 0) {
      tbody.append(h('tr', {}, h('td', { colspan: 4, class: 'empty' },
        filter ? 'No served channel matches the filter.' : 'No channel is being served.')));
    }
    for (const row of rows) {
      const source = maskUrl(row.rtsp_url);
      tbody.append(h('tr', { dataset: { name: row.rtsp_name } },
        h('th', { scope: 'row', class: 'name-cell' }, row.rtsp_name),
        h('td', { class: 'url-cell', title: source }, source),
        h('td', { class: 'number client-count' }, String(row.client_count)),
        h('td', { class: 'viewer-cell' }, copyField(viewerUrl(row.rtsp_name), `Viewer URL of ${row.rtsp_name}`))));
    }
  }

  // One request at a time; the next refresh is planned once this one is done.
  async function refreshNow() {
    clearTimeout(timer);
    const cycle = ++refreshCount;
    await load();
    if (cycle === refreshCount && running && auto.checked) timer = setTimeout(tick, REFRESH_MS);
  }

  function tick() {
    if (document.hidden) {
      timer = setTimeout(tick, REFRESH_MS);
      return;
    }
    refreshNow();
  }

  return {
    title: 'Monitor',
    element,
    start() {
      running = true;
      refreshNow();
    },
    stop() {
      running = false;
      clearTimeout(timer);
    },
  };
}
