// The stack most end-to-end tests play against: orvel-catalogue with the small demo library,
// orvel-headless in front of it and one Chromium; pages opened through it are closed, and the
// browser's cookies cleared, after each test so no last track is restored into the next one.
import { after, afterEach, before } from 'node:test';
import { launchBrowser } from './browser.mjs';
import { startCatalogue } from './catalogue.mjs';
import { startHeadless } from './processes.mjs';

// Registers the file's hooks; the returned record is filled in before the first test.
// `hostEnv` adds environment for orvel-headless (e.g. a runtime folder with a fake Discord socket).
export function usePlayerStack({ hostEnv = () => ({}) } = {}) {
  const stack = { catalogue: null, host: null, browser: null };
  const openPages = [];
  before(async () => {
    stack.catalogue = await startCatalogue();
    stack.host = await startHeadless({ catalogueUrl: stack.catalogue.url, env: hostEnv() });
    stack.browser = await launchBrowser();
  });
  after(async () => {
    await stack.browser?.close();
    await stack.host?.process.stop();
    await stack.catalogue?.process.stop();
  });
  afterEach(async () => {
    for (const page of openPages.splice(0)) await page.close();
    await stack.browser.clearCookies();
  });
  // A new page at `fragment`; `prepare(page)` runs before it loads (init scripts, routes). Collects page errors.
  stack.openPage = async (fragment = '', prepare = null) => {
    const page = await stack.browser.newPage();
    openPages.push(page);
    const errors = [];
    page.on('pageerror', (error) => errors.push(String(error)));
    if (prepare) await prepare(page);
    await page.goto(stack.host.url + fragment, { waitUntil: 'load' });
    return { page, errors };
  };
  // A new page as at a first start: no cookies, local storage holding only `storage`, the page wired
  // (the entry module replaces the skeleton's placeholder of the search box with the chosen one).
  stack.openFreshPage = async ({ storage = {}, prepare = null } = {}) => {
    await stack.browser.clearCookies();
    const { page, errors } = await stack.openPage('', prepare);
    await page.evaluate((entries) => {
      localStorage.clear();
      for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
    }, storage);
    await page.reload({ waitUntil: 'load' });
    await page.waitForFunction(
      () =>
        document.getElementById('songSearch').placeholder !==
        'Search for tracks, artists, albums...',
    );
    return { page, errors };
  };
  return stack;
}

// Searches from the header's box and waits for the results of that search.
export async function searchInPage(page, query) {
  await page.fill('#songSearch', query);
  await page.press('#songSearch', 'Enter');
  await page.waitForFunction(
    (q) =>
      document.getElementById('sectionLabel').textContent === `Results for "${q}"` &&
      document.querySelector('#resultsGrid .list-item'),
    query,
  );
}

// Song records made from the catalogue's search reply, as the result lists make them.
export function searchSongs(page, query) {
  return page.evaluate(async (q) => {
    const reply = await (await fetch(`/api/search?q=${encodeURIComponent(q)}`)).json();
    return reply.tracks.map((track) => ({
      videoId: String(track.id),
      title: track.name ?? track.title,
      thumb: track.album_pic ?? '',
      channel: track.artist ?? '',
      duration: track.duration_formatted ?? '',
    }));
  }, query);
}

// Signs `name` up through the account dialog and waits until the page shows them signed in.
// Password hashing is slow on purpose, and slower on a busy machine.
export async function signUpInPage(page, name, password) {
  await page.click('#profileBtn');
  await page.click('.auth-tab[data-tab="signup"]');
  await page.fill('#signupUser', name);
  await page.fill('#signupPass', password);
  await page.fill('#signupPassConfirm', password);
  await page.click('#signupForm .auth-submit');
  await page.waitForFunction((n) => localStorage.getItem('orvel_user') === n, name, {
    timeout: 90000,
  });
}
