// Small DOM helpers. Text always goes in as text, never as markup.

// h('button', { class: 'primary', onclick: fn }, 'Save')
export function h(tag, attributes = {}, ...children) {
  const element = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (value === undefined || value === null || value === false) continue;
    if (name.startsWith('on') && typeof value === 'function') {
      element.addEventListener(name.slice(2), value);
    } else if (name === 'class') {
      element.className = value;
    } else if (name === 'dataset') {
      Object.assign(element.dataset, value);
    } else if (name in element && typeof value !== 'string') {
      element[name] = value;
    } else {
      element.setAttribute(name, value === true ? '' : value);
    }
  }
  append(element, children);
  return element;
}

function append(element, children) {
  for (const child of children.flat()) {
    if (child === undefined || child === null || child === false) continue;
    element.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
}

export function clear(element) {
  element.replaceChildren();
}

// A labelled input: returns { field, input }.
export function labelled(id, label, inputAttributes = {}, hint) {
  const input = h('input', { id, name: id, ...inputAttributes });
  const hintElement = hint ? h('small', { id: `${id}-hint`, class: 'hint' }, hint) : null;
  if (hintElement) input.setAttribute('aria-describedby', hintElement.id);
  const field = h('div', { class: 'field' }, h('label', { for: id }, label), input, hintElement);
  return { field, input };
}

export function showMessage(element, text, kind = 'error') {
  element.textContent = text || '';
  element.hidden = !text;
  element.classList.toggle('ok', kind === 'ok');
}

// Runs fn once input has paused for `wait` milliseconds.
export function debounce(fn, wait) {
  let timer = 0;
  return (...args) => {
    clearTimeout(timer);
    timer = setTimeout(() => fn(...args), wait);
  };
}

// A URL as shown in lists: a password inside it is masked.
export function maskUrl(url) {
  return url.replace(/^([a-z][a-z0-9+.-]*:\/\/[^/@:]*):[^/@]*@/i, '$1:***@');
}

let uniqueCounter = 0;
export function uniqueId(prefix) {
  uniqueCounter += 1;
  return `${prefix}-${uniqueCounter}`;
}
