// Page tests in headless Chromium: the front end is served from frontend/
// through request interception (no server, no network), with the stand-in
// bridge in place of the native side. One browser per test file.
//
//   const page = await openPage(t, '/blank.html?lang=en');
//   await page.evaluate(async () => (await import('/common/ipc.js')).formatCents(5));
//
// Pages are at the addresses the program serves ("/wisp.html"), so their
// references climb no higher than the root: "../common/ipc.js" arrives as
// "/common/ipc.js" (a path in the tree), "./wisp.js" as "/wisp.js" (the one
// file of that name, wherever it lives).
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const frontend = join(here, '..', '..', 'frontend');

/** The origin the pages are served from; nothing is ever fetched from it. */
export const origin = 'http://norvik.test';

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };

// Pages that exist only for tests: a blank page loads nothing of its own.
const TEST_PAGES = {
  '/blank.html': '<!doctype html><html lang="it"><head><meta charset="UTF-8"><title>prova</title></head>'
    + '<body><div id="app"></div></body></html>',
};

/** Every file of the front end by its name, which is unique across the folders. */
const byName = new Map(readdirSync(frontend, { recursive: true })
  .filter((rel) => TYPES[extname(rel)])
  .map((rel) => [basename(rel), join(frontend, rel)]));

function fileFor(path) {
  const file = normalize(join(frontend, path));
  if (!file.startsWith(frontend + '/') || !TYPES[extname(file)]) return null;
  return existsSync(file) ? file : byName.get(basename(file)) ?? null;
}

const chromiumFlags = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

// Debian's headless shell is Chromium's engine without the desktop browser
// around it: the page tests take half the processor time they take in the
// full browser's headless mode, which matters on a small, busy CI machine.
const HEADLESS_SHELL = '/usr/bin/chromium-headless-shell';

export function chromiumPath() {
  return process.env.NORVIK_CHROMIUM ?? (existsSync(HEADLESS_SHELL) ? HEADLESS_SHELL : '/usr/bin/chromium');
}

/**
 * The browser's environment: this process's, without the wall clock shift
 * (or libfaketime) that scripts/test preloads for a run at another hour. The
 * browser ran seven times slower under libfaketime and timed out; the tests
 * that depend on the pages' time set it with Playwright's clock.
 */
function browserEnvironment() {
  const env = { ...process.env };
  const shifts = (lib) => lib.includes('faketime') || lib.includes('wall_clock_shift');
  if (env.LD_PRELOAD && env.LD_PRELOAD.split(/[: ]/).some(shifts)) {
    env.LD_PRELOAD = env.LD_PRELOAD.split(/[: ]/).filter((lib) => lib && !shifts(lib)).join(':');
    if (!env.LD_PRELOAD) delete env.LD_PRELOAD;
    for (const name of Object.keys(env)) if (name.startsWith('FAKETIME')) delete env[name];
    delete env.NORVIK_WALL_CLOCK_SHIFT;
  }
  return env;
}

/**
 * Launches Chromium once for the calling test file and closes it when the
 * file's tests end (node:test's `after` at the file's top level).
 */
export async function launchBrowser() {
  const { after } = await import('node:test');
  const { chromium } = await import('playwright-core');
  const profile = mkdtempSync(join(tmpdir(), 'norvik-pages-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath(),
    headless: true,
    args: chromiumFlags,
    locale: 'it-IT',
    serviceWorkers: 'block',
    env: browserEnvironment(),
  });
  await context.route('**/*', async (route) => {
    const url = new URL(route.request().url());
    if (url.origin !== origin) return route.abort('blockedbyclient');
    if (TEST_PAGES[url.pathname]) {
      return route.fulfill({ status: 200, contentType: 'text/html', body: TEST_PAGES[url.pathname] });
    }
    const file = fileFor(url.pathname);
    if (!file) return route.fulfill({ status: 404, body: 'not found' });
    return route.fulfill({
      status: 200,
      contentType: `${TYPES[extname(file)] ?? 'application/octet-stream'}; charset=utf-8`,
      body: readFileSync(file),
    });
  });
  after(async () => {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  });
  return context;
}

// Playwright's own defaults, which a test's emulateMedia may have changed.
const DEFAULT_MEDIA = { media: null, colorScheme: 'light', reducedMotion: 'no-preference', forcedColors: 'none' };
const idlePages = new WeakMap();

/**
 * A blank page for test `t`, handed back when the test ends. Opening a tab
 * costs the browser about as much as loading the page under test, so each
 * file's tabs are kept and handed to the next test, cleaned: the document
 * and its session storage gone, the test's routes, init scripts, listeners,
 * viewport and media emulation undone. A tab that does not come back clean
 * within its limit is closed instead.
 */
export async function newTestPage(context, t) {
  if (!idlePages.has(context)) idlePages.set(context, []);
  const idle = idlePages.get(context);
  let page = idle.pop();
  if (page) {
    await page.bringToFront();
  } else {
    page = await context.newPage();
    page.__viewport = page.viewportSize();
  }
  const scripts = [];
  const addInitScript = page.addInitScript;
  page.addInitScript = async (...args) => {
    const script = await addInitScript.apply(page, args);
    scripts.push(script);
    return script;
  };
  const emulateMedia = page.emulateMedia;
  let emulated = false;
  page.emulateMedia = (...args) => { emulated = true; return emulateMedia.apply(page, args); };
  t.after(async () => {
    page.addInitScript = addInitScript;
    page.emulateMedia = emulateMedia;
    if (page.isClosed()) return;
    try {
      await Promise.race([clean(), new Promise((_, fail) => setTimeout(() => fail(new Error('slow')), 10_000).unref())]);
      idle.push(page);
    } catch {
      await page.close().catch(() => {});
    }
  });
  async function clean() {
    for (const event of ['pageerror', 'console', 'dialog', 'request', 'requestfailed', 'response']) await page.removeAllListeners(event);
    await page.unrouteAll({ behavior: 'ignoreErrors' });
    if (new URL(page.url()).origin === origin) await page.evaluate(() => sessionStorage.clear());
    await page.goto('about:blank');
    for (const script of scripts) await script.dispose();
    const size = page.viewportSize();
    if (size?.width !== page.__viewport?.width || size?.height !== page.__viewport?.height) {
      await page.setViewportSize(page.__viewport);
    }
    if (emulated) await emulateMedia.call(page, DEFAULT_MEDIA);
  }
  return page;
}

/**
 * A page at `path` of the test origin, handed back with the test. Console
 * errors and failed requests of the page fail nothing by themselves; they are
 * kept in `page.problems` for the test to look at. `before` {fn, arg} runs
 * in the page ahead of its scripts.
 */
export async function openPage(context, t, path, { before } = {}) {
  const page = await newTestPage(context, t);
  // Runs in the page before its own scripts (the stand-in bridge's answers).
  if (before) await page.addInitScript(before.fn, before.arg);
  page.problems = [];
  page.on('pageerror', (e) => page.problems.push(`error: ${e.message}`));
  page.on('console', (m) => { if (m.type() === 'error') page.problems.push(`console: ${m.text()}`); });
  await page.goto(origin + path);
  return page;
}

/**
 * The text of each line an element shows, top to bottom: its characters
 * grouped by the line they are drawn on.
 */
export function shownLines(locator) {
  return locator.evaluate((node) => {
    const range = document.createRange();
    const lines = new Map();
    const walker = document.createTreeWalker(node, NodeFilter.SHOW_TEXT);
    for (let text = walker.nextNode(); text; text = walker.nextNode()) {
      for (let i = 0; i < text.length; i += 1) {
        range.setStart(text, i);
        range.setEnd(text, i + 1);
        const top = Math.round(range.getBoundingClientRect().top);
        lines.set(top, (lines.get(top) ?? '') + text.data[i]);
      }
    }
    return [...lines.entries()].sort((a, b) => a[0] - b[0]).map(([, line]) => line);
  });
}
