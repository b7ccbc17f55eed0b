// End-to-end test of the management interface in headless Chromium against
// the real server. Usage: node run.mjs <build dir>
// Screenshots of every page land in <build dir>/ui-screenshots/.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import {
  Child, Steps, canConnect, check, checkEqual, exchange, freePort, haveProgram, launchBrowser, makeTempDir, startServer,
  waitFor,
} from './support.mjs';

const sourceDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const binaryDir = path.resolve(process.argv[2] || path.join(sourceDir, 'build'));
const shotDir = path.join(binaryDir, 'ui-screenshots');
const RUN_LIMIT_MS = 300000;

const ADMIN_PASSWORD = 'admin';
const CHANNEL = 'cam-ui';

async function main() {
  fs.mkdirSync(shotDir, { recursive: true });
  const workDir = makeTempDir();
  const cleanups = [];
  const cleanup = async () => {
    for (const fn of cleanups.reverse()) await fn().catch(() => {});
    fs.rmSync(workDir, { recursive: true, force: true });
  };
  const watchdog = setTimeout(async () => {
    console.log(`FAIL the run took longer than ${RUN_LIMIT_MS / 1000} s`);
    await cleanup();
    process.exit(1);
  }, RUN_LIMIT_MS);

  let steps;
  try {
    const { server, httpPort, rtspPort, baseUrl } = await startServer({ binaryDir, sourceDir, workDir });
    cleanups.push(() => server.stop());
    const context = await launchBrowser(path.join(workDir, 'chromium-profile'));
    cleanups.push(() => context.close());
    context.setDefaultTimeout(10000);
    const page = context.pages()[0] || (await context.newPage());
    const pageErrors = [];
    page.on('pageerror', (error) => pageErrors.push(String(error)));
    // API errors are part of the flows; anything else failing to load is a fault.
    page.on('console', (message) => {
      if (message.type() === 'error' && !message.text().startsWith('Failed to load resource')) pageErrors.push(message.text());
    });
    page.on('response', (response) => {
      if (response.status() >= 400 && !new URL(response.url()).pathname.startsWith('/api/')) {
        pageErrors.push(`${response.status()} for ${response.url()}`);
      }
    });
    if (process.env.VTX_UI_TRACE) page.on('response', (r) => console.log('  <-', r.status(), r.url()));
    page.on('requestfailed', (request) => {
      if (!new URL(request.url()).pathname.startsWith('/api/')) pageErrors.push(`failed to load ${request.url()}`);
    });

    const shot = (name) => page.screenshot({ path: path.join(shotDir, `${name}.png`), fullPage: true });
    steps = new Steps((name) => shot(`failed-${name.replace(/[^a-z0-9]+/gi, '-')}`));
    const ui = new Ui(page, baseUrl);
    const env = { page, ui, server, httpPort, rtspPort, baseUrl, workDir, shot, cleanups, pageErrors };
    await scenario(steps, env);
  } catch (error) {
    console.log(`FAIL set-up: ${error && error.stack ? error.stack : error}`);
    steps = steps || new Steps();
    steps.failed.push('set-up');
  } finally {
    clearTimeout(watchdog);
    await cleanup();
  }
  const summary = `${steps.passed} passed, ${steps.failed.length} failed, ${steps.skipped.length} skipped`;
  console.log(`${steps.failed.length ? 'FAILED' : 'PASSED'}: ${summary}; screenshots in ${shotDir}`);
  process.exit(steps.failed.length ? 1 : 0);
}

// Page actions in the words of the interface.
class Ui {
  constructor(page, baseUrl) {
    this.page = page;
    this.baseUrl = baseUrl;
  }

  async open(route = '') {
    await this.page.goto(this.baseUrl + (route ? `#${route}` : ''));
  }

  async logIn(user, password) {
    // By keyboard only: field, Tab, field, Enter.
    await this.page.locator('#login-form').waitFor({ state: 'visible' });
    await this.page.locator('#login-user').focus();
    await this.page.keyboard.press('Control+A');
    await this.page.keyboard.type(user);
    await this.page.keyboard.press('Tab');
    await this.page.keyboard.type(password);
    await this.page.keyboard.press('Enter');
  }

  async go(route) {
    await this.page.locator(`nav a[data-route="${route}"]`).click();
    await this.page.locator('main h1').first().waitFor();
  }

  row(tableId, name) {
    return this.page.locator(`#${tableId} tbody tr[data-name="${name}"]`);
  }

  async confirm() {
    await this.page.locator('#confirm-dialog[open] #confirm-ok').click();
  }
}

async function textOf(locator) {
  return ((await locator.textContent()) || '').trim();
}

// Waits until the locator's text matches; the last text seen goes into the error.
async function expectText(locator, expected, timeoutMs = 10000) {
  let last = '';
  const ok = await waitFor(async () => {
    last = await textOf(locator).catch(() => '');
    return expected instanceof RegExp ? expected.test(last) : last === expected;
  }, timeoutMs);
  check(ok, `expected text ${expected} but saw ${JSON.stringify(last)}`);
}

async function expectVisible(locator, timeoutMs = 10000) {
  await locator.waitFor({ state: 'visible', timeout: timeoutMs });
}

// A handler that has not landed yet closes the connection without a reply.
async function apiServed(env, route) {
  try {
    const reply = await env.page.request.get(env.baseUrl + route, { timeout: 5000 });
    return (await reply.text()).length > 0;
  } catch {
    return false;
  }
}

// The RTSP service answers OPTIONS once it exists.
async function rtspServed(port) {
  if (!(await canConnect(port))) return false;
  const answer = await exchange(port, `OPTIONS rtsp://127.0.0.1:${port}/ RTSP/1.0\r\nCSeq: 1\r\n\r\n`);
  return answer.startsWith('RTSP/1.0');
}

async function scenario(steps, env) {
  const { page, ui, shot } = env;
  const loginError = page.locator('#login-error');

  await steps.run('wrong password shows an error and keeps the login page', async () => {
    await ui.open();
    await expectVisible(page.locator('#login-form'));
    await shot('login');
    await ui.logIn('admin', 'not-the-password');
    await expectText(loginError, 'Wrong user name or password.');
    check(await page.locator('#app-view').isHidden(), 'the application opened after a wrong password');
    await shot('login-error');
  });

  const loggedIn = await steps.run('admin logs in by keyboard; the footer shows the version', async () => {
    await ui.logIn('admin', ADMIN_PASSWORD);
    await expectVisible(page.locator('#app-view'));
    await expectText(page.locator('main h1'), 'Channels');
    await expectText(page.locator('#version-text'), 'Vantorix 1.5.0');
    await expectText(page.locator('#who'), 'Signed in as admin');
  });
  if (!loggedIn) return;

  await channelSteps(steps, env);
  await accountSteps(steps, env);
  await cloudSteps(steps, env);

  await steps.run('a call answered 401 brings the login page back', async () => {
    await ui.go('channels');
    await page.request.post(`${env.baseUrl}api/logout`);  // the browser's session ends behind the page's back
    await page.locator('nav a[data-route="cloud"]').click();
    await expectVisible(page.locator('#login-form'));
    await expectText(loginError, 'Your session has ended. Please log in again.');
    await ui.logIn('admin', ADMIN_PASSWORD);
    await expectVisible(page.locator('#app-view'));
  });

  await steps.run('log out returns to the login page and protected pages stay closed', async () => {
    await page.locator('#logout-button').click();
    await expectVisible(page.locator('#login-form'));
    await expectText(loginError, 'You are logged out.');
    await ui.open('channels');
    await page.reload();
    await expectVisible(page.locator('#login-form'));
    check(await page.locator('#app-view').isHidden(), 'the application is shown without a session');
  });

  await steps.run('narrow screen: the channel page still fits', async () => {
    await page.setViewportSize({ width: 390, height: 844 });
    await ui.logIn('admin', ADMIN_PASSWORD);
    await expectVisible(page.locator('#app-view'));
    await expectText(page.locator('main h1'), 'Channels');
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    check(overflow <= 1, `the page scrolls sideways by ${overflow} px`);
    await shot('channels-narrow');
    await page.setViewportSize({ width: 1280, height: 860 });
  });

  await steps.run('no script errors and no missing files', async () => {
    check(env.pageErrors.length === 0, `errors in the browser:\n${env.pageErrors.join('\n')}`);
  });
}

async function channelSteps(steps, env) {
  const { page, ui, rtspPort, shot } = env;
  if (!(await apiServed(env, 'api/search')) || !(await apiServed(env, 'api/monitor'))) {
    steps.skip('channels and monitor', 'the channel API (/api/search, /api/monitor) is not served yet');
    return;
  }
  const camera = await startCamera(env);
  const sourceUrl = camera ? camera.url : `rtsp://127.0.0.1:${await freePort()}/nothing-here`;
  const formError = page.locator('#channel-form-error');

  const added = await steps.run('add a channel: the API message shows next to the form, then the channel is listed', async () => {
    await ui.go('channels');
    await page.getByRole('button', { name: 'Add channel' }).click();
    await page.locator('#channel-name').fill(CHANNEL);
    await page.locator('#channel-rtsp-url').fill('http://127.0.0.1/not-rtsp');
    await page.locator('#channel-form').getByRole('button', { name: 'Save', exact: true }).click();
    await expectText(formError, 'The RTSP source URL must start with rtsp:// followed by an address.');
    await shot('channel-form');
    await page.locator('#channel-rtsp-url').fill(sourceUrl);
    await page.locator('#channel-form').getByRole('button', { name: 'Save', exact: true }).click();
    await expectVisible(ui.row('channel-table', CHANNEL));
    check(await formError.isHidden(), 'the form error stayed after a successful save');
    await expectText(ui.row('channel-table', CHANNEL).locator('.url-cell').first(), sourceUrl);
  });

  await steps.run('the viewer URL follows the RTSP port setting, which the browser remembers', async () => {
    const port = page.locator('#rtsp-port');
    checkEqual(await port.inputValue(), '554', 'default RTSP port');
    await port.fill(String(rtspPort));
    await port.press('Enter');
    await port.blur();
    const expected = `rtsp://127.0.0.1:${rtspPort}/${CHANNEL}`;
    const field = ui.row('channel-table', CHANNEL).locator('.copy-text');
    await waitFor(async () => (await field.inputValue()) === expected, 5000);
    checkEqual(await field.inputValue(), expected, 'viewer URL');
    await page.reload();
    await expectVisible(ui.row('channel-table', CHANNEL));
    checkEqual(await page.locator('#rtsp-port').inputValue(), String(rtspPort), 'RTSP port after a reload');
    await shot('channels');
  });

  if (added) await monitorSteps(steps, env, camera);
  if (camera) await camera.stop();

  await steps.run('edit the channel: new source and collector switch', async () => {
    await ui.go('channels');
    const row = ui.row('channel-table', CHANNEL);
    await row.getByRole('button', { name: `Edit ${CHANNEL}` }).click();
    check(await page.locator('#channel-name').evaluate((input) => input.readOnly), 'the name is editable while editing');
    const edited = `rtsp://127.0.0.1:${await freePort()}/edited`;
    await page.locator('#channel-rtsp-url').fill(edited);
    await page.locator('#channel-collector').check();
    await page.locator('#channel-form').getByRole('button', { name: 'Save', exact: true }).click();
    await expectText(row.locator('.url-cell').first(), edited);
    await expectText(row.locator('td').nth(3), 'Yes');
    checkEqual(await page.locator(`#channel-table tbody tr[data-name="${CHANNEL}"]`).count(), 1, 'rows of the channel');
  });

  await steps.run('delete the channel after confirming', async () => {
    const row = ui.row('channel-table', CHANNEL);
    await row.getByRole('button', { name: `Delete ${CHANNEL}` }).click();
    await ui.confirm();
    await row.waitFor({ state: 'detached' });
    await expectText(page.locator('#channel-table tbody'), 'No channels yet. Add the first one.');
  });
}

async function monitorSteps(steps, env, camera) {
  const { page, ui, rtspPort, shot } = env;
  const clients = () => ui.row('monitor-table', CHANNEL).locator('.client-count');

  // The monitor lists what the RTSP service serves, so it needs that service.
  if (!(await rtspServed(rtspPort))) {
    await ui.go('monitor');
    await shot('monitor');
    steps.skip('the monitor shows the channel with 0, then 1 client', 'the RTSP service does not answer yet');
    return;
  }
  await steps.run('the monitor lists the channel with 0 clients', async () => {
    await ui.go('monitor');
    await expectText(clients(), '0');
    await shot('monitor');
  });

  if (!camera || !haveProgram('ffprobe')) {
    const missing = [!camera && 'the camera simulator (tests/peers/camera.py)', !haveProgram('ffprobe') && 'ffprobe'];
    steps.skip('the monitor counts 1 client while ffprobe plays', `not available: ${missing.filter(Boolean).join(', ')}`);
    return;
  }
  await steps.run('the monitor counts 1 client while ffprobe plays the channel', async () => {
    const url = `rtsp://127.0.0.1:${rtspPort}/${CHANNEL}`;
    const probe = new Child('ffprobe', ['-v', 'error', '-rtsp_transport', 'tcp', '-read_intervals', '%+15',
      '-show_entries', 'packet=pts_time', '-of', 'csv', url], { cwd: env.workDir, logFile: path.join(env.workDir, 'ffprobe.log') });
    try {
      await expectText(clients(), '1', 15000);
      await shot('monitor-playing');
    } finally {
      await probe.stop();
    }
  });
}

async function accountSteps(steps, env) {
  const { page, ui, shot } = env;
  if (!(await apiServed(env, 'api/user_search')) || !(await apiServed(env, 'api/auth_search'))) {
    steps.skip('users and credentials', 'the account API (/api/user_search, /api/auth_search) is not served yet');
    return;
  }

  await steps.run('admin is listed as protected, without a delete button', async () => {
    await ui.go('accounts');
    const admin = ui.row('users-table', 'admin');
    await expectText(admin.locator('.badge'), 'Administrator · protected');
    checkEqual(await admin.getByRole('button', { name: 'Delete admin' }).count(), 0, 'delete buttons on admin');
  });

  await steps.run('add an RTSP credential', async () => {
    await page.getByRole('button', { name: 'Add credential' }).click();
    await page.locator('#credentials-user').fill('viewer1');
    await page.locator('#credentials-password').fill('secret-1');
    await page.locator('#credentials-password-repeat').fill('secret-2');
    await page.locator('#credentials-form').getByRole('button', { name: 'Save', exact: true }).click();
    await expectText(page.locator('#credentials-form-error'), 'The two passwords differ.');
    await page.locator('#credentials-password-repeat').fill('secret-1');
    await page.locator('#credentials-form').getByRole('button', { name: 'Save', exact: true }).click();
    await expectVisible(ui.row('credentials-table', 'viewer1'));
  });

  await steps.run('a web user added here logs in with the password typed', async () => {
    await page.getByRole('button', { name: 'Add user' }).click();
    await page.locator('#users-user').fill('operator');
    await page.locator('#users-password').fill('op-pass');
    await page.locator('#users-password-repeat').fill('op-pass');
    await page.locator('#users-form').getByRole('button', { name: 'Save', exact: true }).click();
    await expectVisible(ui.row('users-table', 'operator'));
    await shot('accounts');
    await page.locator('#logout-button').click();
    await ui.logIn('operator', 'op-pass');
    await expectText(page.locator('#who'), 'Signed in as operator');
    await page.locator('#logout-button').click();
    await ui.logIn('admin', ADMIN_PASSWORD);
    await expectVisible(page.locator('#app-view'));
  });
}

async function cloudSteps(steps, env) {
  const { page, ui, shot } = env;
  const port = await freePort();  // nothing listens there: the link only retries
  await steps.run('save the cloud link and read it back; the password is never shown', async () => {
    await ui.go('cloud');
    await page.locator('#cloud-clientid').fill('vtx-ui-test');
    await page.locator('#cloud-ip').fill('127.0.0.1');
    await page.locator('#cloud-port').fill(String(port));
    await page.locator('#cloud-username').fill('relay');
    await page.locator('#cloud-password').fill('broker-secret');
    await page.locator('#cloud-form').getByRole('button', { name: 'Save', exact: true }).click();
    await expectText(page.locator('#cloud-status'), 'Cloud link settings saved; the link restarts.');
    await page.reload();
    await expectText(page.locator('main h1'), 'Cloud link');
    await waitFor(async () => (await page.locator('#cloud-clientid').inputValue()) === 'vtx-ui-test', 5000);
    checkEqual(await page.locator('#cloud-clientid').inputValue(), 'vtx-ui-test', 'client ID');
    checkEqual(await page.locator('#cloud-ip').inputValue(), '127.0.0.1', 'broker address');
    checkEqual(await page.locator('#cloud-port').inputValue(), String(port), 'broker port');
    checkEqual(await page.locator('#cloud-username').inputValue(), 'relay', 'user name');
    checkEqual(await page.locator('#cloud-password').inputValue(), '', 'password field');
    await shot('cloud');
  });

  await steps.run('a client ID without a broker address is refused with a clear message', async () => {
    await page.locator('#cloud-ip').fill('');
    await page.locator('#cloud-form').getByRole('button', { name: 'Save', exact: true }).click();
    await expectText(page.locator('#cloud-error'), 'With a client ID, the broker address and a port from 1 to 65535 are required.');
  });
}

// The camera simulator, when it exists: an RTSP source on a free port.
async function startCamera(env) {
  const script = path.join(sourceDir, 'tests', 'peers', 'camera.py');
  if (!fs.existsSync(script)) return null;
  const port = await freePort();
  // Debian's python3, which has the GStreamer bindings, whatever python3 is first on PATH.
  const child = new Child('/usr/bin/python3', [script, '--port', String(port), '--mount', '/ui=h264+aac'],
    { cwd: env.workDir, logFile: path.join(env.workDir, 'camera.log') });
  env.cleanups.push(() => child.stop());
  if (!(await waitFor(() => child.log().includes('camera ready'), 15000))) {
    console.log(`note: the camera simulator did not start; its output:\n${child.log()}`);
    await child.stop();
    return null;
  }
  return { url: `rtsp://127.0.0.1:${port}/ui`, stop: () => child.stop() };
}

await main();
