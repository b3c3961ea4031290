// The settings' Account tab and the page's listens in Chromium, through orvel-headless
// in front of a real orvel-catalogue (its own copy of the small demo library) that
// forwards to a local stand-in ListenBrainz: an API key made in the page is shown once
// and works for an independent Subsonic client until it is revoked there; the
// ListenBrainz token is saved, refused, replaced and removed without ever being shown
// back; a play is reported once after half the track, not again after a seek back; a
// report that fails is kept and delivered later.
//
// The tests share one page and one account, in order: the first signs up.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { serveCatalogue, smallDemoFolder } from '../support/catalogue.mjs';
import { startHeadless, tempDir } from '../support/processes.mjs';
import { launchBrowser } from '../support/browser.mjs';
import { searchInPage, signUpInPage } from '../support/player-stack.mjs';
import { subsonicClient } from '../support/subsonic.mjs';
import { fakeListenBrainz, waitFor } from '../support/listenbrainz.mjs';

const REFUSED_TOKEN = 'refused-token-0000-5678abcd';
const GOOD_TOKEN = 'e2e-good-token-1111-2222wxyz';

let service;
let catalogue;
let host;
let browser;
let page;
const errors = [];
const listenRequests = [];
const user = `keys${Math.random().toString(36).slice(2, 8)}`;

before(async () => {
  service = fakeListenBrainz();
  service.refused.add(REFUSED_TOKEN);
  await service.start();
  const dataDir = path.join(tempDir('account-connections'), 'data');
  fs.cpSync(await smallDemoFolder(), dataDir, { recursive: true });
  catalogue = await serveCatalogue(dataDir, [
    '--listenbrainz-url',
    `http://127.0.0.1:${service.port}`,
  ]);
  host = await startHeadless({ catalogueUrl: catalogue.url });
  browser = await launchBrowser();
  await browser.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: host.url });
  page = await browser.newPage();
  page.on('pageerror', (error) => errors.push(String(error)));
  page.on('request', (request) => {
    if (new URL(request.url()).pathname === '/api/listens') listenRequests.push(request);
  });
  await page.goto(host.url, { waitUntil: 'load' });
  await page.waitForFunction(() => document.getElementById('themeSelect').options.length > 3);
});

after(async () => {
  await browser?.close();
  await host?.process.stop();
  await catalogue?.process.stop();
  await service?.stop();
});

async function openAccountTab() {
  await page.click('#navSettings');
  await page.click('[data-settings-tab="theme"]');
  await page.click('[data-settings-tab="account"]');
}

const text = (selector) => page.$eval(selector, (element) => element.textContent.trim());
const shown = (selector) => page.$eval(selector, (element) => element.checkVisibility());
const keyRows = () =>
  page.$$eval('#apiKeyList .api-key-row', (rows) =>
    rows.map((row) => ({
      name: row.querySelector('.api-key-name').textContent,
      details: row.querySelector('.settings-hint').textContent,
    })),
  );

// Everything the page keeps or shows: its markup, storage and cookies.
const pageHolds = (secret) =>
  page.evaluate(
    (value) =>
      document.documentElement.outerHTML.includes(value) ||
      document.cookie.includes(value) ||
      Object.keys(localStorage).some((key) => localStorage.getItem(key).includes(value)),
    secret,
  );

test('signed out, the Account tab asks for an account', async () => {
  await openAccountTab();
  assert.equal(await shown('#accountSettingsSignedIn'), false);
  assert.match(await text('#accountSettingsSignedOut'), /log in or sign up/);
  await page.click('#accountSettingsLogIn');
  assert.equal(await shown('#authModal'), true);
  await page.click('#authModalClose');

  await signUpInPage(page, user, 'correct horse battery');
  // Signing in while the tab is open shows the account's part at once.
  await page.waitForSelector('#apiKeyList .api-key-empty');
  assert.equal(await shown('#accountSettingsSignedOut'), false);
  assert.equal(await text('#apiKeyUser'), user);
  assert.match(await text('#listenBrainzStatus'), /^Not connected/);
});

test('an API key is shown once, works for a Subsonic client, and is refused once revoked', async () => {
  await openAccountTab();
  await page.click('#apiKeyForm button[type="submit"]');
  assert.equal(await text('#apiKeyError'), 'Name the app or device the key is for');

  await page.fill('#apiKeyName', 'Phone');
  await page.click('#apiKeyForm button[type="submit"]');
  await page.waitForSelector('#newApiKey:not([hidden])');
  const key = await text('#newApiKeyValue');
  assert.match(key, /^[0-9a-f]{64}$/);
  assert.equal(await text('#newApiKeyName'), 'Phone');
  assert.deepEqual(
    (await keyRows()).map((row) => [row.name, /Never used/.test(row.details)]),
    [['Phone', true]],
  );

  await page.click('#copyApiKeyBtn');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), key);
  await page.click('#dismissApiKeyBtn');
  assert.equal(await pageHolds(key), false, 'the key is gone from the page once done');

  const client = await subsonicClient(catalogue.url, { apiKey: key });
  const info = await client.getUser({ username: user });
  assert.equal(info.status, 'ok');
  assert.equal(info.user.username, user);

  // Read again, the list shows the use and never the key.
  await openAccountTab();
  await page.waitForFunction(() =>
    /Last used/.test(document.querySelector('#apiKeyList .api-key-row')?.textContent ?? ''),
  );
  assert.equal(await pageHolds(key), false);

  // The row asks first; Escape keeps the key.
  await page.click('#apiKeyList .api-key-revoke');
  assert.match(await text('#apiKeyList .api-key-row'), /Apps using this key stop working/);
  await page.keyboard.press('Escape');
  assert.equal(
    await page.evaluate(() => document.activeElement.classList.contains('api-key-revoke')),
    true,
  );
  assert.equal((await client.ping()).status, 'ok');

  await page.click('#apiKeyList .api-key-revoke');
  await page.click('#apiKeyList .api-key-confirm');
  await page.waitForSelector('#apiKeyList .api-key-empty');
  assert.equal((await client.ping()).error.code, 44);
});

test('the ListenBrainz token is saved, refused, replaced and removed, never shown back', async () => {
  await openAccountTab();
  await page.fill('#listenBrainzToken', REFUSED_TOKEN);
  await page.click('#saveListenBrainzBtn');
  await page.waitForFunction(() =>
    /ending in abcd/.test(document.getElementById('listenBrainzStatus').textContent),
  );
  assert.match(await text('#listenBrainzStatus'), /^Forwarding your listens to ListenBrainz/);
  assert.equal(await page.inputValue('#listenBrainzToken'), '');
  assert.equal(await text('#saveListenBrainzBtn'), 'Replace token');
  assert.equal(await shown('#removeListenBrainzBtn'), true);
  assert.equal(await pageHolds(REFUSED_TOKEN), false);

  // A listen makes the forwarder try the token; the service refuses it.
  const [song] = (await (await fetch(`${catalogue.url}/api/search?q=Secret`)).json()).tracks;
  await page.evaluate(async (id) => {
    await fetch('/api/listens', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ id: String(id), playId: 'settings-refusal' }),
    });
  }, song.id);
  await waitFor('the refusal', async () => {
    await openAccountTab();
    await page.waitForFunction(
      () => document.getElementById('listenBrainzStatus').textContent !== '',
    );
    return /Invalid authorization token/.test(await text('#listenBrainzStatus'));
  });
  assert.match(await text('#listenBrainzStatus'), /Save a new token; 1 listen waits to be sent/);

  await page.fill('#listenBrainzToken', GOOD_TOKEN);
  await page.click('#saveListenBrainzBtn');
  await page.waitForFunction(() =>
    /^Forwarding.*wxyz/.test(document.getElementById('listenBrainzStatus').textContent),
  );
  await waitFor('the waiting listen', () =>
    service.submissions.some((s) => s.token === GOOD_TOKEN),
  );
  assert.equal(await pageHolds(GOOD_TOKEN), false);

  await page.click('#removeListenBrainzBtn');
  await page.waitForFunction(() =>
    /^Not connected/.test(document.getElementById('listenBrainzStatus').textContent),
  );
  assert.equal(await shown('#removeListenBrainzBtn'), false);
  assert.equal(await text('#saveListenBrainzBtn'), 'Save token');
  const status = await page.evaluate(async () => (await fetch('/api/listenbrainz')).json());
  assert.equal(status.connected, false);
});

// Starts the first result for `query` and answers its song id and length.
async function playFirstResult(query) {
  await searchInPage(page, query);
  const row = await page.waitForSelector('#resultsGrid .list-item');
  const id = await row.evaluate((element) => element.songRecord.videoId);
  await row.click();
  await page.waitForFunction(
    () => {
      const audio = document.getElementById('audio');
      return !audio.paused && audio.currentTime > 0 && Number.isFinite(audio.duration);
    },
    undefined,
    { timeout: 20000 },
  );
  return { id, duration: await page.$eval('#audio', (audio) => audio.duration) };
}

const position = () => page.$eval('#audio', (audio) => audio.currentTime);
const plays = async (id) => {
  const reply = await page.evaluate(async () => (await fetch('/api/listens/most-played')).json());
  return reply.items.find((item) => String(item.id) === id)?.plays ?? 0;
};

test('a play is reported once after half the track, not again after a seek back', async () => {
  const before = listenRequests.length;
  const { id, duration } = await playFirstResult('Midnight');
  await waitFor('the report', () => listenRequests.length > before, 20_000);
  const report = listenRequests.at(-1);
  assert.ok(
    (await position()) >= duration / 2 - 0.5,
    'not reported before half the track was heard',
  );
  assert.equal(report.postDataJSON().id, id);
  assert.ok(report.postDataJSON().playId);

  // Back to the start and past the middle again: the same play.
  await page.evaluate(() => {
    document.getElementById('audio').currentTime = 0.5;
  });
  await page.waitForFunction(
    (half) => document.getElementById('audio').currentTime > half + 1,
    duration / 2,
  );
  await page.evaluate(() => document.getElementById('audio').pause());
  assert.equal(listenRequests.length, before + 1);
  assert.equal(await plays(id), 1);
  assert.equal(errors.join('\n'), '');
});

test('a report that fails is kept and delivered when the catalogue can be reached', async () => {
  await page.route('**/api/listens', (route) => route.abort('connectionrefused'));
  const before = listenRequests.length;
  const { id } = await playFirstResult('Distant');
  await waitFor('the failed report', () => listenRequests.length > before, 20_000);
  const kept = await page.waitForFunction(() => {
    const list = JSON.parse(localStorage.getItem('orvel_pending_listens') ?? '[]');
    return list.length === 1 && list[0];
  });
  assert.equal((await kept.jsonValue()).id, id);
  await page.evaluate(() => document.getElementById('audio').pause());
  await openAccountTab();
  assert.match(await text('#pendingListensNote'), /1 listen heard on this device/);

  await page.unroute('**/api/listens');
  await page.evaluate(() => window.dispatchEvent(new Event('online')));
  await page.waitForFunction(() => localStorage.getItem('orvel_pending_listens') === '[]');
  assert.equal(await plays(id), 1);
});
