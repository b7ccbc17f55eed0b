// Pieces shared by the pages: pager, confirmation, copy field.
import { h } from './dom.js';
import { PAGE_SIZES, pageSize, setPageSize } from './settings.js';

// Prev / next paging with a page-size choice. `onChange({ page, limit })`.
// update() takes the total when known; without it, "next" is offered while
// a page comes back full.
export function createPager(label, onChange) {
  let state = { page: 1, limit: pageSize() };
  const info = h('span', { class: 'pager-info', 'aria-live': 'polite' });
  const prev = h('button', { type: 'button', onclick: () => go(state.page - 1) }, '‹ Previous');
  const next = h('button', { type: 'button', onclick: () => go(state.page + 1) }, 'Next ›');
  const size = h(
    'select',
    { 'aria-label': `${label} per page`, onchange: () => {
      setPageSize(size.value);
      state = { page: 1, limit: Number(size.value) };
      onChange({ ...state });
    } },
    PAGE_SIZES.map((n) => h('option', { value: String(n), selected: n === state.limit }, `${n} per page`)),
  );
  const element = h('nav', { class: 'pager', 'aria-label': `${label} pages` }, prev, info, next, size);

  function go(page) {
    state = { ...state, page: Math.max(1, page) };
    onChange({ ...state });
  }

  function update({ rows, total, noun }) {
    const known = Number.isFinite(total);
    const pages = known ? Math.max(1, Math.ceil(total / state.limit)) : null;
    const first = (state.page - 1) * state.limit + 1;
    const range = rows > 0 ? `${first}–${first + rows - 1}` : 'none';
    info.textContent = known
      ? `Page ${state.page} of ${pages} · ${range} of ${total} ${noun}`
      : `Page ${state.page} · ${range}`;
    prev.disabled = state.page <= 1;
    next.disabled = known ? state.page >= pages : rows < state.limit;
  }

  return {
    element,
    update,
    get page() {
      return state.page;
    },
    get limit() {
      return state.limit;
    },
    reset() {
      state = { ...state, page: 1 };
    },
    // Back one page when the current one became empty (after deletes).
    stepBackIfEmpty(rows) {
      if (rows === 0 && state.page > 1) {
        go(state.page - 1);
        return true;
      }
      return false;
    },
  };
}

// A modal yes/no question; resolves true when confirmed.
export function confirmAction(message, confirmLabel = 'Delete') {
  const dialog = document.getElementById('confirm-dialog');
  document.getElementById('confirm-message').textContent = message;
  document.getElementById('confirm-ok').textContent = confirmLabel;
  dialog.returnValue = '';
  return new Promise((resolve) => {
    dialog.addEventListener('close', () => resolve(dialog.returnValue === 'ok'), { once: true });
    dialog.showModal();
  });
}

// A read-only field holding text to copy, with a copy button.
export function copyField(text, label) {
  const input = h('input', { class: 'copy-text', readOnly: true, value: text, 'aria-label': label, onfocus: () => input.select() });
  const button = h('button', { type: 'button', class: 'copy-button', onclick: async () => {
    const copied = await copyText(text, input);
    button.textContent = copied ? 'Copied' : 'Press Ctrl+C';
    setTimeout(() => { button.textContent = 'Copy'; }, 1500);
  } }, 'Copy');
  return h('div', { class: 'copy-field' }, input, button);
}

async function copyText(text, input) {
  if (navigator.clipboard && window.isSecureContext) {
    try {
      await navigator.clipboard.writeText(text);
      return true;
    } catch {
      // Fall back to selecting the text below.
    }
  }
  input.focus();
  input.select();
  try {
    return document.execCommand('copy');
  } catch {
    return false;
  }
}
