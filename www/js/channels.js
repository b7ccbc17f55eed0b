// Channels: list with filters and paging, add, edit, delete, viewer URLs.
import { api } from './api.js';
import { clear, debounce, h, labelled, maskUrl, showMessage } from './dom.js';
import { rtspPort, setRtspPort, validPort, viewerUrl } from './settings.js';
import { confirmAction, copyField, createPager } from './widgets.js';

export function channelsPage() {
  let rows = [];
  const selected = new Set();
  let loadCount = 0;

  // Filters.
  const nameFilter = labelled('channel-filter-name', 'Name contains', { type: 'search', maxLength: 99, autocomplete: 'off' });
  const urlFilter = labelled('channel-filter-url', 'Source URL contains', { type: 'search', maxLength: 1023, autocomplete: 'off' });
  const reloadSoon = debounce(() => { pager.reset(); load(); }, 300);
  nameFilter.input.addEventListener('input', reloadSoon);
  urlFilter.input.addEventListener('input', reloadSoon);
  const filters = h('form', { class: 'toolbar', role: 'search', onsubmit: (e) => { e.preventDefault(); pager.reset(); load(); } },
    nameFilter.field, urlFilter.field,
    h('small', { class: 'hint toolbar-hint' }, 'Letters match in any case; % and _ match any text and any one character.'));

  // Viewer URL port.
  const port = labelled('rtsp-port', 'RTSP port for viewer URLs', { type: 'number', min: 1, max: 65535, value: String(rtspPort()) },
    'Remembered by this browser.');
  port.field.classList.add('compact');
  port.input.addEventListener('change', () => {
    if (!validPort(port.input.value)) {
      showMessage(listError, 'The RTSP port must be a number from 1 to 65535.');
      return;
    }
    showMessage(listError, '');
    setRtspPort(port.input.value);
    render();
  });

  const addButton = h('button', { type: 'button', class: 'primary', onclick: () => openForm(null) }, 'Add channel');
  const deleteSelectedButton = h('button', { type: 'button', class: 'danger', disabled: true, onclick: () => remove([...selected]) },
    'Delete selected');

  // Add / edit form.
  const formTitle = h('h2', { id: 'channel-form-title' });
  const nameField = labelled('channel-name', 'Name', { maxLength: 99, required: true, autocomplete: 'off' },
    'Viewers open the channel under this name; letters, digits, - and _ are safest.');
  const rtspField = labelled('channel-rtsp-url', 'RTSP source URL', { maxLength: 1023, required: true, autocomplete: 'off',
    placeholder: 'rtsp://camera.example/stream' });
  const rtmpField = labelled('channel-rtmp-url', 'RTMP target URL (optional)', { maxLength: 1023, autocomplete: 'off',
    placeholder: 'rtmp://server.example/live/stream' }, 'Leave empty for a channel without an RTMP relay.');
  const collector = h('input', { id: 'channel-collector', type: 'checkbox' });
  const collectorField = h('div', { class: 'field checkbox-field' }, collector,
    h('label', { for: 'channel-collector' }, 'Collector channel'),
    h('small', { class: 'hint' }, 'Prepares every source track together for the first viewer.'));
  const formError = h('p', { class: 'form-error', role: 'alert', id: 'channel-form-error', hidden: true });
  const saveButton = h('button', { type: 'submit', class: 'primary' }, 'Save');
  const form = h('form', { id: 'channel-form', class: 'edit-form', novalidate: true, onsubmit: (e) => { e.preventDefault(); save(); },
    onkeydown: (e) => { if (e.key === 'Escape') closeForm(); } },
    nameField.field, rtspField.field, rtmpField.field, collectorField, formError,
    h('div', { class: 'actions' }, saveButton, h('button', { type: 'button', onclick: () => closeForm() }, 'Cancel')));
  const formPanel = h('section', { class: 'panel', hidden: true, 'aria-labelledby': 'channel-form-title' }, formTitle, form);
  let editing = null;  // the row being edited, or null when adding

  // List.
  const status = h('p', { class: 'status', role: 'status' });
  const listError = h('p', { class: 'form-error', role: 'alert', hidden: true });
  const selectAll = h('input', { type: 'checkbox', 'aria-label': 'Select all channels on this page', onchange: () => {
    for (const row of rows) if (deletable(row)) (selectAll.checked ? selected.add(row.rtsp_name) : selected.delete(row.rtsp_name));
    render();
  } });
  const tbody = h('tbody');
  const table = h('table', { class: 'data-table', id: 'channel-table' },
    h('caption', { class: 'visually-hidden' }, 'Channels'),
    h('thead', {}, h('tr', {}, h('th', { class: 'select-col' }, selectAll), h('th', {}, 'Name'), h('th', {}, 'RTSP source'),
      h('th', {}, 'RTMP target'), h('th', {}, 'Collector'), h('th', {}, 'Viewer URL'), h('th', {}, h('span', { class: 'visually-hidden' }, 'Actions')))),
    tbody);
  const pager = createPager('Channels', load);

  const element = h('section', { class: 'page', 'aria-labelledby': 'channels-title' },
    h('div', { class: 'page-head' }, h('h1', { id: 'channels-title' }, 'Channels'), addButton),
    formPanel,
    filters,
    h('div', { class: 'toolbar list-bar' }, deleteSelectedButton, port.field),
    status, listError,
    h('div', { class: 'table-wrap' }, table),
    pager.element);

  // A comma splits the API's delete list, so such a name cannot be deleted alone.
  function deletable(row) {
    return !row.rtsp_name.includes(',');
  }

  async function load() {
    const ticket = ++loadCount;
    try {
      const result = await api.searchChannels({ page: pager.page, limit: pager.limit,
        name: nameFilter.input.value, url: urlFilter.input.value });
      if (ticket !== loadCount) return;
      if (pager.stepBackIfEmpty(result.rows.length)) return;
      rows = result.rows;
      showMessage(listError, '');
      pager.update({ rows: rows.length, total: result.count, noun: result.count === 1 ? 'channel' : 'channels' });
      render();
    } catch (error) {
      if (ticket === loadCount) showMessage(listError, error.message);
    }
  }

  function render() {
    const names = new Set(rows.map((r) => r.rtsp_name));
    for (const name of [...selected]) if (!names.has(name)) selected.delete(name);
    clear(tbody);
    if (rows.length === 0) {
      tbody.append(h('tr', {}, h('td', { colspan: 7, class: 'empty' },
        nameFilter.input.value || urlFilter.input.value ? 'No channel matches the filters.' : 'No channels yet. Add the first one.')));
    }
    for (const row of rows) tbody.append(renderRow(row));
    const selectable = rows.filter(deletable);
    selectAll.checked = selectable.length > 0 && selectable.every((r) => selected.has(r.rtsp_name));
    deleteSelectedButton.disabled = selected.size === 0;
    deleteSelectedButton.textContent = selected.size ? `Delete selected (${selected.size})` : 'Delete selected';
  }

  function renderRow(row) {
    const name = row.rtsp_name;
    const check = h('input', { type: 'checkbox', 'aria-label': `Select ${name}`, checked: selected.has(name),
      disabled: !deletable(row), onchange: () => { check.checked ? selected.add(name) : selected.delete(name); render(); } });
    const source = maskUrl(row.rtsp_url);
    const target = row.rtmp_url ? maskUrl(row.rtmp_url) : '';
    return h('tr', { dataset: { name } },
      h('td', { class: 'select-col' }, check),
      h('th', { scope: 'row', class: 'name-cell' }, name),
      h('td', { class: 'url-cell', title: source }, source),
      h('td', { class: 'url-cell', title: target }, target || h('span', { class: 'muted' }, 'none')),
      h('td', {}, String(row.collector) === '1' ? 'Yes' : String(row.collector) === '0' ? 'No' : `Other (${row.collector})`),
      h('td', { class: 'viewer-cell' }, copyField(viewerUrl(name), `Viewer URL of ${name}`)),
      h('td', { class: 'row-actions' },
        h('button', { type: 'button', onclick: () => openForm(row), 'aria-label': `Edit ${name}` }, 'Edit'),
        h('button', { type: 'button', class: 'danger', disabled: !deletable(row), onclick: () => remove([name]),
          'aria-label': `Delete ${name}`, title: deletable(row) ? undefined : 'A name with a comma cannot be deleted here.' }, 'Delete')));
  }

  function openForm(row) {
    editing = row;
    formTitle.textContent = row ? `Edit channel ${row.rtsp_name}` : 'Add channel';
    nameField.input.value = row ? row.rtsp_name : '';
    nameField.input.readOnly = Boolean(row);
    nameField.field.querySelector('.hint').textContent = row
      ? 'The name cannot change; add a new channel to use another name.'
      : 'Viewers open the channel under this name; letters, digits, - and _ are safest.';
    rtspField.input.value = row ? row.rtsp_url : '';
    rtmpField.input.value = row ? row.rtmp_url : '';
    collector.checked = row ? String(row.collector) === '1' : false;
    showMessage(formError, '');
    formPanel.hidden = false;
    (row ? rtspField.input : nameField.input).focus();
  }

  function closeForm() {
    formPanel.hidden = true;
    editing = null;
    addButton.focus();
  }

  async function save() {
    const channel = {
      name: nameField.input.value.trim(),
      rtspUrl: rtspField.input.value.trim(),
      rtmpUrl: rtmpField.input.value.trim(),
      collector: collector.checked,
    };
    if (channel.name.includes(',')) {
      showMessage(formError, 'A channel name cannot contain a comma.');
      nameField.input.focus();
      return;
    }
    saveButton.disabled = true;
    try {
      if (!editing && channel.name && await exists(channel.name)) {
        const replace = await confirmAction(`A channel named "${channel.name}" already exists. Replace its settings?`, 'Replace');
        if (!replace) return;
      }
      await api.saveChannel(channel);
      formPanel.hidden = true;
      editing = null;
      showMessage(status, `Channel ${channel.name} saved.`, 'ok');
      addButton.focus();
      await load();
    } catch (error) {
      showMessage(formError, error.message);
    } finally {
      saveButton.disabled = false;
    }
  }

  async function exists(name) {
    const result = await api.searchChannels({ name });
    return result.rows.some((r) => r.rtsp_name === name);
  }

  async function remove(names) {
    if (names.length === 0) return;
    const question = names.length === 1
      ? `Delete channel "${names[0]}"? Its viewers are disconnected.`
      : `Delete ${names.length} channels (${names.join(', ')})? Their viewers are disconnected.`;
    if (!(await confirmAction(question))) return;
    try {
      await api.deleteChannels(names);
      for (const name of names) selected.delete(name);
      showMessage(status, names.length === 1 ? `Channel ${names[0]} deleted.` : `${names.length} channels deleted.`, 'ok');
      await load();
    } catch (error) {
      showMessage(listError, error.message);
    }
  }

  return { title: 'Channels', element, start: load, stop() {} };
}
