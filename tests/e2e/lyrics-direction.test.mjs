// The reading direction of one's own lyrics in Chromium: a folder with an Arabic and an English .lrc
// is imported by orvel-catalogue and served behind orvel-headless; the catalogue marks the Arabic
// lyrics right to left and the panel draws them so, right-aligned, with Arabic preselected, and the
// English ones left to right.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { launchBrowser } from '../support/browser.mjs';
import { serveCatalogue } from '../support/catalogue.mjs';
import { importedMusicFolder } from '../support/music-folder.mjs';
import { startHeadless } from '../support/processes.mjs';

const tracks = [
  {
    title: 'Ya Layl',
    artist: 'Direction Arabic',
    lrc: '[ar:Direction Arabic]\n[ti:Ya Layl]\n[00:00.50] يا ليل يا عين\n[00:02.00] قلبي معك في كل مكان\n',
  },
  {
    title: 'Night Road',
    artist: 'Direction English',
    lrc: '[00:00.50] Hello night\n[00:02.00] Drive me home\n',
  },
];

let catalogue, host, browser;

before(async () => {
  catalogue = await serveCatalogue(importedMusicFolder('lyrics-direction', tracks));
  host = await startHeadless({ catalogueUrl: catalogue.url });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await host?.process.stop();
  await catalogue?.process.stop();
});

async function playTitle(page, title) {
  await page.evaluate(async (wanted) => {
    const reply = await (await fetch(`/api/search?q=${encodeURIComponent(wanted)}`)).json();
    const track = reply.tracks.find((t) => t.name === wanted);
    const { playSong } = await import('/scripts/player/audio-core.js');
    playSong(track.id, track.name, track.album_pic, track.artist, '', track.duration_formatted);
  }, title);
  await page.waitForFunction(
    () => document.querySelectorAll('#lyrics-container .lyrics-line').length >= 2,
  );
}

const direction = (page) =>
  page.evaluate(() => {
    const box = document.getElementById('lyrics-container');
    const line = box.querySelector('.lyrics-line');
    return {
      rtlClass: box.classList.contains('rtl'),
      direction: getComputedStyle(line).direction,
      textAlign: getComputedStyle(line).textAlign,
    };
  });

describe('lyrics of an imported folder', () => {
  test('an Arabic .lrc runs right to left, an English one left to right', async () => {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(String(error)));
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto(host.url, { waitUntil: 'load' });
    await page.click('#lyricsToggleBtn');

    await playTitle(page, 'Ya Layl');
    const lyrics = await page.evaluate(async () => {
      const { state } = await import('/scripts/state.js');
      return (await fetch(`/api/lyrics?id=${state.currentSongId}`)).json();
    });
    assert.equal(lyrics.isRightToLeft, true);
    // The identifier's Standard Arabic is the table's Arabic; no installed pair translates it.
    await page.waitForFunction(
      () => document.getElementById('translationDropdown')?.value === 'Arabic (Standard)',
    );
    assert.equal(
      await page.$$eval('#translationDropdown option:not([disabled])', (els) => els.length),
      2,
      '"Original" and Arabic itself',
    );
    const arabic = await direction(page);
    assert.equal(arabic.rtlClass, true);
    assert.equal(arabic.direction, 'rtl');
    assert.equal(arabic.textAlign, 'right');

    await playTitle(page, 'Night Road');
    const english = await direction(page);
    assert.equal(english.rtlClass, false);
    assert.equal(english.direction, 'ltr');
    assert.deepEqual(errors, []);
  });
});
