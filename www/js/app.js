// Start-up, login and the page switch.
import { accountsPage } from './accounts.js';
import { api, onUnauthorized } from './api.js';
import { channelsPage } from './channels.js';
import { cloudPage } from './cloud.js';
import { showMessage } from './dom.js';
import { monitorPage } from './monitor.js';

const PAGES = { channels: channelsPage, monitor: monitorPage, accounts: accountsPage, cloud: cloudPage };
const DEFAULT_ROUTE = 'channels';
const USER_KEY = 'vtx.user';

const loginView = document.getElementById('login-view');
const appView = document.getElementById('app-view');
const main = document.getElementById('main');
const loginForm = document.getElementById('login-form');
const loginUser = document.getElementById('login-user');
const loginPassword = document.getElementById('login-password');
const loginError = document.getElementById('login-error');
const who = document.getElementById('who');

let current = null;  // the page on screen: { title, element, start, stop }

function route() {
  const name = location.hash.replace(/^#/, '');
  return PAGES[name] ? name : DEFAULT_ROUTE;
}

function showPage() {
  if (current) current.stop();
  const name = route();
  current = PAGES[name]();
  main.replaceChildren(current.element);
  document.title = `${current.title} · Vantorix`;
  for (const link of document.querySelectorAll('nav a[data-route]')) {
    if (link.dataset.route === name) link.setAttribute('aria-current', 'page');
    else link.removeAttribute('aria-current');
  }
  current.start();
}

function showApp(user) {
  loginView.hidden = true;
  appView.hidden = false;
  who.textContent = user ? `Signed in as ${user}` : '';
  showPage();
}

function showLogin(message = '', kind = 'error') {
  if (current) current.stop();
  current = null;
  main.replaceChildren();
  appView.hidden = true;
  loginView.hidden = false;
  document.title = 'Log in · Vantorix';
  loginPassword.value = '';
  showMessage(loginError, message, kind);
  (loginUser.value ? loginPassword : loginUser).focus();
}

// Who logged in last in this browser: the page opens on the application
// for them and on the login form for everyone else. A 401 corrects a stale guess.
function rememberedUser() {
  try {
    return localStorage.getItem(USER_KEY) || '';
  } catch {
    return '';
  }
}

function rememberUser(user) {
  try {
    if (user) localStorage.setItem(USER_KEY, user);
    else localStorage.removeItem(USER_KEY);
  } catch {
    // Only the first screen depends on it.
  }
}

loginForm.addEventListener('submit', async (event) => {
  event.preventDefault();
  const user = loginUser.value.trim();
  if (!user) return showLogin('Enter your user name.');
  if (!loginPassword.value) return showLogin('Enter your password.');
  const button = loginForm.querySelector('button[type=submit]');
  button.disabled = true;
  try {
    await api.login(user, loginPassword.value);
    loginPassword.value = '';
    showMessage(loginError, '');
    rememberUser(user);
    showApp(user);
  } catch (error) {
    showLogin(error.message);
  } finally {
    button.disabled = false;
  }
});

document.getElementById('logout-button').addEventListener('click', async () => {
  try {
    await api.logout();
  } catch {
    // The session is dropped on this side whatever the server said.
  }
  rememberUser('');
  showLogin('You are logged out.', 'ok');
});

// Any call that meets an ended session brings the login back.
onUnauthorized(() => {
  if (!loginUser.value) loginUser.value = rememberedUser();
  rememberUser('');
  if (!appView.hidden) showLogin('Your session has ended. Please log in again.');
});

window.addEventListener('hashchange', () => {
  if (!appView.hidden) showPage();
});

async function showVersion() {
  try {
    const reply = await api.version();
    document.getElementById('version-text').textContent = `Vantorix ${reply.version}`;
  } catch {
    // The footer keeps the product name alone.
  }
}

function boot() {
  showVersion();
  const user = rememberedUser();
  if (user) showApp(user);
  else showLogin();
}

boot();
