// Shared parts of the update-piece tests: a loopback server for the modules and their fixture
// page, Debian's Chromium, and a stand-in for the host facilities.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const served = ['/web/panel/updates/', '/web/shared/', '/tests/web/updates/', '/www/assets/'];
const types = { '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css', '.html': 'text/html' };

const menus = {
  // The divider above "Sign out" is one of the menu's own children.
  plain: `<div class="settings-menu">
    <div class="settings-row" data-pane="account"><span class="settings-row-name">Account</span></div>
    <div class="settings-row" data-pane="backup"><span class="settings-row-name">Backup</span></div>
    <div class="settings-divider"></div>
    <div class="settings-row" id="rowSignOut"><span class="settings-row-name">Sign out</span></div>
  </div>`,
  // Divider and "Sign out" sit in a wrapper of their own.
  wrapped: `<div class="settings-menu">
    <div class="settings-row" data-pane="account"><span class="settings-row-name">Account</span></div>
    <div class="settings-foot"><div class="settings-divider"></div>
      <div class="settings-row" id="rowSignOut"><span class="settings-row-name">Sign out</span></div></div>
  </div>`,
  none: '',
};

// The banner element exactly as the panel document carries it.
export function bannerMarkup(panelDocument) {
  const start = panelDocument.indexOf('<div id="updaterBanner"');
  if (start < 0) throw new Error('the panel document has no update banner');
  const tags = /<div\b|<\/div>/g;
  tags.lastIndex = start;
  let depth = 0;
  for (let m; (m = tags.exec(panelDocument)); ) {
    depth += m[0] === '</div>' ? -1 : 1;
    if (depth === 0) return panelDocument.slice(start, tags.lastIndex);
  }
  throw new Error('the update banner is not closed');
}

// Serves the fixture at "/" (the panel's banner and a settings menu layout pasted in), the
// module folders and the style sheets; nothing else.
export async function startFixtureServer() {
  const banner = bannerMarkup(await readFile(path.join(root, 'www/messenger/index.html'), 'utf8'));
  const fixture = await readFile(path.join(root, 'tests/web/updates/fixture.html'), 'utf8');
  const server = createServer(async (req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    if (url.pathname === '/') {
      const menu = menus[url.searchParams.get('menu') ?? 'plain'] ?? menus.plain;
      res.writeHead(200, { 'content-type': 'text/html' });
      return res.end(fixture.replace('<!--BANNER-->', banner).replace('<!--MENU-->', menu));
    }
    const file = path.normalize(url.pathname);
    if (!served.some((prefix) => file.startsWith(prefix))) {
      res.writeHead(404);
      return res.end();
    }
    try {
      const body = await readFile(path.join(root, file));
      res.writeHead(200, { 'content-type': types[path.extname(file)] ?? 'application/octet-stream' });
      res.end(body);
    } catch {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: (query = '') => `http://127.0.0.1:${server.address().port}/${query}`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}


// Placed in the page before its scripts: a `window.kestroHost` that records every invoke and
// listen, answers commands listed in `auto` at once, keeps the others pending until the test
// settles them, and lets the test push "kestro-updater" events.
function hostStandIn({ auto }) {
  const handlers = [];
  const pending = [];
  const record = { invokes: [], listens: [] };
  window.__host = {
    record,
    emit(payload) {
      for (const handler of handlers) handler({ event: 'kestro-updater', payload });
    },
    settle(command, ok, value) {
      const i = pending.findIndex((p) => p.command === command);
      if (i < 0) throw new Error(`no pending ${command}`);
      const [p] = pending.splice(i, 1);
      if (ok) p.resolve(value);
      else p.reject(value);
    },
    pending: () => pending.map((p) => p.command),
  };
  window.kestroHost = Object.freeze({
    invoke(command, args) {
      record.invokes.push(command);
      if (Object.hasOwn(auto, command)) {
        const a = auto[command];
        return a.ok ? Promise.resolve(a.value) : Promise.reject(a.value);
      }
      return new Promise((resolve, reject) => pending.push({ command, resolve, reject }));
    },
    listen(channel, handler) {
      record.listens.push(channel);
      if (channel === 'kestro-updater') handlers.push(handler);
      return Promise.resolve(() => {});
    },
  });
}

const openContexts = new Set();

// Closes every fixture page opened so far.
export async function closeFixtures() {
  await Promise.all([...openContexts].map((c) => c.close()));
  openContexts.clear();
}

// Opens the fixture; with `host` a stand-in host is placed first (null: an ordinary browser).
export async function openFixture(browser, server, { host = { auto: {} }, menu = 'plain', clock = false } = {}) {
  const context = await browser.newContext({ viewport: { width: 800, height: 600 } });
  openContexts.add(context);
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e));
  if (clock) await page.clock.install();
  if (host) await page.addInitScript(hostStandIn, host);
  await page.goto(server.url(`?menu=${menu}`));
  // Module scripts have run by the load event that goto waits for.
  if ((await page.evaluate(() => window.__setupDone)) !== true) throw new Error('the fixture did not set up');
  return page;
}

