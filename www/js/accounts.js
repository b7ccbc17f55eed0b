// Web users and RTSP credentials: two lists of accounts with the same shape.
import { api } from './api.js';
import { clear, debounce, h, labelled, showMessage } from './dom.js';
import { confirmAction, createPager } from './widgets.js';

const KINDS = {
  user: {
    id: 'users',
    title: 'Web users',
    noun: ['user', 'users'],
    note: 'People who log in to this page. The administrator "admin" is protected and cannot be deleted.',
    passwordLimit: undefined,  // the page sends a fixed-length digest
    search: api.searchUsers,
    save: api.saveUser,
    remove: api.deleteUsers,
    isProtected: (row) => String(row.status) === '1',
  },
  credential: {
    id: 'credentials',
    title: 'RTSP credentials',
    noun: ['credential', 'credentials'],
    note: 'While at least one credential exists, every RTSP viewer must log in with one of them. '
      + 'With none, anyone who can reach the RTSP port can watch.',
    passwordLimit: 49,
    search: api.searchCredentials,
    save: api.saveCredential,
    remove: api.deleteCredentials,
    isProtected: () => false,
  },
};

function accountPanel(kind) {
  const k = KINDS[kind];
  let rows = [];
  const selected = new Set();
  let loadCount = 0;
  let changing = null;  // user name whose password is being changed, or null when adding

  const filter = labelled(`${k.id}-filter`, 'User name contains', { type: 'search', maxLength: 19, autocomplete: 'off' });
  filter.input.addEventListener('input', debounce(() => { pager.reset(); load(); }, 300));

  const addButton = h('button', { type: 'button', class: 'primary', onclick: () => openForm(null) },
    kind === 'user' ? 'Add user' : 'Add credential');
  const deleteSelectedButton = h('button', { type: 'button', class: 'danger', disabled: true, onclick: () => remove([...selected]) },
    'Delete selected');

  const formTitle = h('h3', { id: `${k.id}-form-title` });
  const userField = labelled(`${k.id}-user`, 'User name', { maxLength: 19, required: true, autocomplete: 'off' });
  const passwordField = labelled(`${k.id}-password`, 'Password', { type: 'password', required: true, autocomplete: 'new-password',
    maxLength: k.passwordLimit });
  const repeatField = labelled(`${k.id}-password-repeat`, 'Repeat password', { type: 'password', required: true,
    autocomplete: 'new-password', maxLength: k.passwordLimit });
  const formError = h('p', { class: 'form-error', role: 'alert', hidden: true, id: `${k.id}-form-error` });
  const saveButton = h('button', { type: 'submit', class: 'primary' }, 'Save');
  const form = h('form', { id: `${k.id}-form`, class: 'edit-form', novalidate: true, onsubmit: (e) => { e.preventDefault(); save(); },
    onkeydown: (e) => { if (e.key === 'Escape') closeForm(); } },
    userField.field, passwordField.field, repeatField.field, formError,
    h('div', { class: 'actions' }, saveButton, h('button', { type: 'button', onclick: () => closeForm() }, 'Cancel')));
  const formPanel = h('div', { class: 'panel', hidden: true, 'aria-labelledby': formTitle.id, role: 'group' }, formTitle, form);

  const status = h('p', { class: 'status', role: 'status' });
  const listError = h('p', { class: 'form-error', role: 'alert', hidden: true });
  const selectAll = h('input', { type: 'checkbox', 'aria-label': `Select all ${k.noun[1]} on this page`, onchange: () => {
    for (const row of rows) if (deletable(row)) (selectAll.checked ? selected.add(row.user) : selected.delete(row.user));
    render();
  } });
  const tbody = h('tbody');
  const headers = [h('th', { class: 'select-col' }, selectAll), h('th', {}, 'User name')];
  if (kind === 'user') headers.push(h('th', {}, 'Role'));
  headers.push(h('th', {}, h('span', { class: 'visually-hidden' }, 'Actions')));
  const table = h('table', { class: 'data-table', id: `${k.id}-table` },
    h('caption', { class: 'visually-hidden' }, k.title), h('thead', {}, h('tr', {}, headers)), tbody);
  const pager = createPager(k.title, load);

  const element = h('section', { class: 'account-panel', 'aria-labelledby': `${k.id}-title` },
    h('div', { class: 'page-head' }, h('h2', { id: `${k.id}-title` }, k.title), addButton),
    h('p', { class: 'muted note' }, k.note),
    formPanel,
    h('form', { class: 'toolbar', role: 'search', onsubmit: (e) => { e.preventDefault(); pager.reset(); load(); } },
      filter.field, deleteSelectedButton),
    status, listError,
    h('div', { class: 'table-wrap' }, table),
    pager.element);

  // A comma splits the API's delete list, so such a name cannot be deleted alone.
  function deletable(row) {
    return !k.isProtected(row) && !row.user.includes(',');
  }

  async function load() {
    const ticket = ++loadCount;
    try {
      const result = await k.search({ page: pager.page, limit: pager.limit, user: filter.input.value });
      if (ticket !== loadCount) return;
      if (pager.stepBackIfEmpty(result.rows.length)) return;
      rows = result.rows;
      showMessage(listError, '');
      pager.update({ rows: rows.length, total: result.count, noun: result.count === 1 ? k.noun[0] : k.noun[1] });
      render();
    } catch (error) {
      if (ticket === loadCount) showMessage(listError, error.message);
    }
  }

  function render() {
    const names = new Set(rows.map((r) => r.user));
    for (const name of [...selected]) if (!names.has(name)) selected.delete(name);
    clear(tbody);
    const columns = kind === 'user' ? 4 : 3;
    if (rows.length === 0) {
      tbody.append(h('tr', {}, h('td', { colspan: columns, class: 'empty' },
        filter.input.value ? `No ${k.noun[0]} matches the filter.` : `No ${k.noun[1]} yet.`)));
    }
    for (const row of rows) tbody.append(renderRow(row));
    const selectable = rows.filter(deletable);
    selectAll.checked = selectable.length > 0 && selectable.every((r) => selected.has(r.user));
    deleteSelectedButton.disabled = selected.size === 0;
    deleteSelectedButton.textContent = selected.size ? `Delete selected (${selected.size})` : 'Delete selected';
  }

  function renderRow(row) {
    const name = row.user;
    const isProtected = k.isProtected(row);
    const check = h('input', { type: 'checkbox', 'aria-label': `Select ${name}`, checked: selected.has(name),
      disabled: !deletable(row), onchange: () => { check.checked ? selected.add(name) : selected.delete(name); render(); } });
    const cells = [h('td', { class: 'select-col' }, check), h('th', { scope: 'row', class: 'name-cell' }, name)];
    if (kind === 'user') {
      cells.push(h('td', {}, isProtected
        ? h('span', { class: 'badge', title: 'Administrators cannot be deleted.' }, 'Administrator · protected')
        : 'User'));
    }
    cells.push(h('td', { class: 'row-actions' },
      h('button', { type: 'button', onclick: () => openForm(name), 'aria-label': `Change password of ${name}` }, 'Change password'),
      isProtected
        ? null
        : h('button', { type: 'button', class: 'danger', disabled: !deletable(row), onclick: () => remove([name]),
          'aria-label': `Delete ${name}` }, 'Delete')));
    return h('tr', { dataset: { name } }, cells);
  }

  function openForm(name) {
    changing = name;
    formTitle.textContent = name ? `Change password of ${name}` : (kind === 'user' ? 'Add web user' : 'Add RTSP credential');
    userField.input.value = name || '';
    userField.input.readOnly = Boolean(name);
    passwordField.input.value = '';
    repeatField.input.value = '';
    showMessage(formError, '');
    formPanel.hidden = false;
    (name ? passwordField.input : userField.input).focus();
  }

  function closeForm() {
    formPanel.hidden = true;
    changing = null;
    addButton.focus();
  }

  async function save() {
    const user = userField.input.value.trim();
    const password = passwordField.input.value;
    if (!user) return fail('Enter a user name.', userField.input);
    if (user.includes(',')) return fail('A user name cannot contain a comma.', userField.input);
    if (!password) return fail('Enter a password.', passwordField.input);
    if (password !== repeatField.input.value) return fail('The two passwords differ.', repeatField.input);
    saveButton.disabled = true;
    try {
      if (!changing && await exists(user)) {
        const replace = await confirmAction(`"${user}" already exists. Give it this new password?`, 'Change password');
        if (!replace) return;
      }
      await k.save(user, password);
      formPanel.hidden = true;
      showMessage(status, changing ? `Password of ${user} changed.` : `${user} saved.`, 'ok');
      changing = null;
      addButton.focus();
      await load();
    } catch (error) {
      showMessage(formError, error.message);
    } finally {
      saveButton.disabled = false;
    }
  }

  function fail(message, input) {
    showMessage(formError, message);
    input.focus();
  }

  async function exists(user) {
    const result = await k.search({ user });
    return result.rows.some((r) => r.user === user);
  }

  async function remove(names) {
    if (names.length === 0) return;
    const what = names.length === 1 ? `"${names[0]}"` : `${names.length} ${k.noun[1]} (${names.join(', ')})`;
    if (!(await confirmAction(`Delete ${what}?`))) return;
    try {
      await k.remove(names);
      for (const name of names) selected.delete(name);
      showMessage(status, `${names.length === 1 ? names[0] : `${names.length} ${k.noun[1]}`} deleted.`, 'ok');
      await load();
    } catch (error) {
      showMessage(listError, error.message);
    }
  }

  return { element, load };
}

export function accountsPage() {
  const users = accountPanel('user');
  const credentials = accountPanel('credential');
  const element = h('section', { class: 'page', 'aria-labelledby': 'accounts-title' },
    h('h1', { id: 'accounts-title' }, 'Users & credentials'),
    h('div', { class: 'two-columns' }, users.element, credentials.element));
  return {
    title: 'Users & credentials',
    element,
    start() {
      users.load();
      credentials.load();
    },
    stop() {},
  };
}
