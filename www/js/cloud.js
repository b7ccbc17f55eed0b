// Cloud link: the MQTT broker settings.
import { api } from './api.js';
import { h, labelled, showMessage } from './dom.js';

export function cloudPage() {
  const clientId = labelled('cloud-clientid', 'Client ID', { maxLength: 49, autocomplete: 'off' },
    'Leave empty to turn the cloud link off and clear these settings.');
  const address = labelled('cloud-ip', 'Broker address', { maxLength: 49, autocomplete: 'off', placeholder: 'broker.example.net' });
  const port = labelled('cloud-port', 'Broker port', { type: 'number', min: 1, max: 65535, placeholder: '1883' });
  const user = labelled('cloud-username', 'User name at the broker', { maxLength: 19, autocomplete: 'off' }, 'May be empty.');
  const password = labelled('cloud-password', 'Password at the broker', { type: 'password', maxLength: 49,
    autocomplete: 'new-password' },
  'The stored password is never shown. Saving without typing it stores an empty password.');
  password.field.querySelector('.hint').classList.add('warning');
  const error = h('p', { class: 'form-error', role: 'alert', hidden: true, id: 'cloud-error' });
  const status = h('p', { class: 'status', role: 'status', id: 'cloud-status' });
  const saveButton = h('button', { type: 'submit', class: 'primary' }, 'Save');
  const form = h('form', { id: 'cloud-form', class: 'edit-form panel', novalidate: true, onsubmit: (e) => { e.preventDefault(); save(); } },
    clientId.field, address.field, port.field, user.field, password.field, error,
    h('div', { class: 'actions' }, saveButton, status));

  const element = h('section', { class: 'page narrow', 'aria-labelledby': 'cloud-title' },
    h('h1', { id: 'cloud-title' }, 'Cloud link'),
    h('p', { class: 'muted note' },
      'The server keeps a link to a remote controller through this MQTT broker and takes relay commands from it. '
      + 'Saving restarts the link; whether the broker accepts it shows in the server output, not here.'),
    form);

  async function load() {
    try {
      const settings = await api.getCluster();
      clientId.input.value = settings.clientid || '';
      address.input.value = settings.ip || '';
      port.input.value = settings.port && settings.port !== '0' ? settings.port : '';
      user.input.value = settings.username || '';
      password.input.value = '';
      showMessage(error, '');
    } catch (e) {
      showMessage(error, e.message);
    }
  }

  async function save() {
    const settings = {
      clientid: clientId.input.value.trim(),
      ip: address.input.value.trim(),
      port: port.input.value.trim(),
      username: user.input.value,
      password: password.input.value,
    };
    if (settings.clientid && (!settings.ip || !(Number(settings.port) >= 1 && Number(settings.port) <= 65535))) {
      showMessage(error, 'With a client ID, the broker address and a port from 1 to 65535 are required.');
      (settings.ip ? port.input : address.input).focus();
      return;
    }
    saveButton.disabled = true;
    showMessage(status, '');
    try {
      await api.saveCluster(settings);
      showMessage(error, '');
      await load();
      showMessage(status, settings.clientid ? 'Cloud link settings saved; the link restarts.' : 'Cloud link turned off.', 'ok');
    } catch (e) {
      showMessage(error, e.message);
    } finally {
      saveButton.disabled = false;
    }
  }

  return { title: 'Cloud link', element, start: load, stop() {} };
}
