// Loudness levelling in Chromium through orvel-headless: a catalogue whose tracks carry `gainDb` and
// `peak` (and one without), played from the search results; the element's volume follows the playing
// track's gain under the volume slider, and the settings switch turns it off.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { launchBrowser } from '../support/browser.mjs';
import { startCatalogue, startCatalogueWithLibrary } from '../support/catalogue.mjs';
import { startHeadless } from '../support/processes.mjs';

const library = {
  artists: [{ key: 'lev', name: 'Level Band' }],
  releases: [{
    title: 'Levels', artists: ['lev'], kind: 'album',
    tracks: [
      { title: 'Gain Loud', artists: ['lev'], durationMs: 12000, popularity: 90, media: 't001', gainDb: -9.5, peak: 0.99 },
      { title: 'Gain Plain', artists: ['lev'], durationMs: 12000, popularity: 80, media: 't002' },
    ],
  }],
};

let catalogue;
let host;
let browser;

before(async () => {
  // The demo library's encoded audio serves as these tracks' media (under the same folder names, which
  // its manifests name).
  const demo = await startCatalogue();
  await demo.process.stop();
  catalogue = await startCatalogueWithLibrary(library);
  for (const folder of ['t001', 't002']) {
    fs.cpSync(path.join(demo.dataDir, 'media', folder), path.join(catalogue.dataDir, 'media', folder), { recursive: true });
  }
  host = await startHeadless({ catalogueUrl: catalogue.url });
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await host?.process.stop();
  await catalogue?.process.stop();
  if (catalogue) fs.rmSync(path.dirname(catalogue.dataDir), { recursive: true, force: true });
});

const near = (actual, expected) => Math.abs(actual - expected) < 1e-3;

test('the element\'s volume follows the playing track\'s gain under the slider; the switch turns it off', async () => {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(host.url, { waitUntil: 'load' });
  await page.fill('#songSearch', 'gain');
  await page.waitForSelector('#resultsGrid .list-item');
  const row = (title) => `#resultsGrid .list-item:has(.list-title:text-is("${title}"))`;
  const volumeWhilePlaying = async (title) => {
    await page.waitForFunction((expected) => {
      const audio = document.getElementById('audio');
      return document.getElementById('currentTitle').textContent === expected && !audio.paused && audio.currentTime > 0.2;
    }, title, { timeout: 20000 }).catch(async (error) => {
      const seen = await page.evaluate(() => [document.getElementById('currentTitle').textContent,
        document.getElementById('currentStatus').textContent, document.getElementById('audio').paused]);
      throw new Error(`${error.message}: the deck shows ${JSON.stringify(seen)}`);
    });
    return page.evaluate(() => document.getElementById('audio').volume);
  };

  const levelled = 0.8 * 10 ** (-9.5 / 20);
  await page.click(row('Gain Loud'));
  let volume = await volumeWhilePlaying('Gain Loud');
  assert.ok(near(volume, levelled), `loud track at ${volume}, expected ${levelled}`);

  await page.click(row('Gain Plain'));
  volume = await volumeWhilePlaying('Gain Plain');
  assert.ok(near(volume, 0.8), `a track without a measurement plays at the slider's ${volume}`);

  await page.click(row('Gain Loud'));
  await volumeWhilePlaying('Gain Loud');
  await page.$eval('#volumeBar', (bar) => {
    bar.value = '50';
    bar.dispatchEvent(new Event('input', { bubbles: true }));
  });
  volume = await page.evaluate(() => document.getElementById('audio').volume);
  assert.ok(near(volume, 0.5 * 10 ** (-9.5 / 20)), `the slider acts on top of the level: ${volume}`);

  await page.$eval('#loudnessLevellingToggle', (toggle) => toggle.click());
  volume = await page.evaluate(() => document.getElementById('audio').volume);
  assert.ok(near(volume, 0.5), `switched off: the slider alone, ${volume}`);
  assert.equal(await page.evaluate(() => localStorage.getItem('orvel_loudness_levelling')), 'false');
  assert.deepEqual(errors, []);
  await page.close();
});
