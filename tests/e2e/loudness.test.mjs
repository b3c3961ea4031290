// Loudness levelling in Chromium through orvel-headless: a catalogue whose tracks carry `gainDb` and
// `peak` (and one without), played from the search results; the element's volume follows the playing
// track's gain under the volume slider, and the settings switch turns it off; a quiet track is raised
// through a gain node (its output measured against its input), under the slider, across a seek.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { launchBrowser } from '../support/browser.mjs';
import { levelsAroundGain, startLoudnessCatalogue } from '../support/loudness-fixture.mjs';
import { startHeadless } from '../support/processes.mjs';

let catalogue;
let host;
let browser;

before(async () => {
  catalogue = await startLoudnessCatalogue();
  host = await startHeadless({ catalogueUrl: catalogue.url });
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await host?.process.stop();
  await catalogue?.stop();
});

const near = (actual, expected) => Math.abs(actual - expected) < 1e-3;
const row = (title) => `#resultsGrid .list-item:has(.list-title:text-is("${title}"))`;

test("the element's volume follows the playing track's gain under the slider; the switch turns it off", async () => {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(host.url, { waitUntil: 'load' });
  await page.fill('#songSearch', 'gain');
  await page.waitForSelector('#resultsGrid .list-item');
  const volumeWhilePlaying = async (title) => {
    await page
      .waitForFunction(
        (expected) => {
          const audio = document.getElementById('audio');
          return (
            document.getElementById('currentTitle').textContent === expected &&
            !audio.paused &&
            audio.currentTime > 0.2
          );
        },
        title,
        { timeout: 20000 },
      )
      .catch(async (error) => {
        const seen = await page.evaluate(() => [
          document.getElementById('currentTitle').textContent,
          document.getElementById('currentStatus').textContent,
          document.getElementById('audio').paused,
        ]);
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
  assert.ok(
    near(volume, 0.5 * 10 ** (-9.5 / 20)),
    `the slider acts on top of the level: ${volume}`,
  );

  await page.$eval('#loudnessLevellingToggle', (toggle) => toggle.click());
  volume = await page.evaluate(() => document.getElementById('audio').volume);
  assert.ok(near(volume, 0.5), `switched off: the slider alone, ${volume}`);
  assert.equal(
    await page.evaluate(() => localStorage.getItem('orvel_loudness_levelling')),
    'false',
  );
  assert.deepEqual(errors, []);
  await page.close();
});

test('a quiet track is raised through a gain node, up to its peak, under the slider and across a seek', async () => {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(host.url, { waitUntil: 'load' });
  // The test before switched levelling off in this profile.
  await page.evaluate(() => localStorage.removeItem('orvel_loudness_levelling'));
  await page.reload({ waitUntil: 'load' });
  await page.fill('#songSearch', 'gain');
  await page.waitForSelector('#resultsGrid .list-item');
  await page.click(row('Gain Quiet'));
  const playingPast = (seconds) =>
    page.waitForFunction(
      (at) => {
        const audio = document.getElementById('audio');
        return !audio.paused && audio.currentTime > at;
      },
      seconds,
      { timeout: 20000 },
    );
  await playingPast(0.5);

  const raised = 0.8 * 10 ** (6 / 20); // the slider's 80 % times +6 dB (the peak, 0.25, allows up to x4)
  let seen = await page.evaluate(levelsAroundGain);
  assert.ok(near(seen.gain, raised), `gain node at ${seen.gain}, expected ${raised}`);
  assert.equal(seen.volume, 1, 'the element plays at full volume into the node');
  assert.ok(
    Math.abs(seen.ratio - raised) < 0.05,
    `output / input level ${seen.ratio}, expected ${raised}`,
  );

  await page.$eval('#volumeBar', (bar) => {
    bar.value = '40';
    bar.dispatchEvent(new Event('input', { bubbles: true }));
  });
  await page.evaluate(() => {
    document.getElementById('audio').currentTime = 2;
  });
  await playingPast(2.3);
  seen = await page.evaluate(levelsAroundGain);
  const quieter = 0.4 * 10 ** (6 / 20);
  assert.ok(
    Math.abs(seen.ratio - quieter) < 0.05,
    `after the slider and a seek: output / input ${seen.ratio}, expected ${quieter}`,
  );

  // A loud track now goes through the same node, lowered.
  await page.click(row('Gain Loud'));
  await page.waitForFunction(
    () => document.getElementById('currentTitle').textContent === 'Gain Loud',
  );
  await playingPast(0.3);
  seen = await page.evaluate(levelsAroundGain);
  assert.ok(
    near(seen.gain, 0.4 * 10 ** (-9.5 / 20)),
    `loud track through the node at ${seen.gain}`,
  );
  assert.deepEqual(errors, []);
  await page.close();
});
