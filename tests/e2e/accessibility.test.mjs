// Accessibility audits (axe-core, WCAG 2.2 A and AA rules) of every view in Chromium,
// through orvel-headless in front of orvel-catalogue with the small demo library: no
// serious or critical violation in the browsing views, the settings, each dialog and
// menu, signed in and out, and in every built-in theme with an artwork accent (with the
// states that show the error red, and the deck's controls held to 3:1); and reduced
// motion: no lyric blur, no entrance animation, lyrics that jump to the line.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { auditPage, describeViolations, nonTextContrast } from '../support/axe.mjs';
import { searchInPage, signUpInPage, usePlayerStack } from '../support/player-stack.mjs';
import { repoDir } from '../support/processes.mjs';

const stack = usePlayerStack();
const PASSWORD = 'pass-Word-1234';
const builtInThemes = Object.keys(
  JSON.parse(fs.readFileSync(path.join(repoDir, 'frontend/public/themes.json'), 'utf8')),
);

// A first start holding `storage`, with the theme table loaded (the audits go through every theme).
async function freshPlayer(storage = {}) {
  const opened = await stack.openFreshPage({ storage });
  await opened.page.waitForFunction(
    () => document.getElementById('themeSelect').options.length > 3,
  );
  return opened;
}

// Audits the page as it stands and keeps what it finds under the view's name.
function auditor(page) {
  const found = [];
  const audit = async (view) => {
    const violations = await auditPage(page);
    if (violations.length > 0) found.push(`${view}:\n${describeViolations(violations)}`);
  };
  audit.report = () => found.join('\n\n');
  return audit;
}

async function playRow(page, nth = 1) {
  const title = await page.$eval(
    `#resultsGrid .list-item-wrap:nth-child(${nth}) .list-item`,
    (row) => row.songRecord.title,
  );
  await page.click(`#resultsGrid .list-item-wrap:nth-child(${nth}) .list-title`);
  await page.waitForFunction(
    (expected) => {
      const audio = document.getElementById('audio');
      return (
        document.getElementById('currentTitle').textContent === expected &&
        !audio.paused &&
        audio.currentTime > 0
      );
    },
    title,
    { timeout: 20000 },
  );
}

// The artwork accent is taken once the artwork has been read.
const accentTaken = (page) =>
  page.waitForFunction(() => document.documentElement.style.getPropertyValue('--accent') !== '');

// The queue view with its rows; what the grid holds instead is told when it does not come.
async function queueShown(page) {
  try {
    await page.waitForSelector('#resultsGrid .queue-item', { state: 'attached', timeout: 15000 });
  } catch {
    const seen = await page.evaluate(async () => ({
      open: (await import('/scripts/state.js')).state.queueViewOpen,
      title: document.getElementById('viewTitle').textContent,
      grid: document.getElementById('resultsGrid').innerHTML.slice(0, 300),
    }));
    throw new Error(`no queue rows: ${JSON.stringify(seen)}`);
  }
}

// The library lists Liked Songs beside the test's own playlist.
const openRoadTrip = (page) =>
  page.locator('#resultsGrid .song-card[data-playlist-id]', { hasText: 'Road trip' }).click();

const overlayShown = (page, id) =>
  page.waitForFunction((i) => document.getElementById(i).style.display === 'flex', id);

describe('accessibility audits', () => {
  test('browsing views: home, search results and their tabs, artist, album, track, discography, queue, lyrics, full player', async () => {
    const { page, errors } = await freshPlayer();
    const audit = auditor(page);
    await page.waitForSelector('#resultsGrid > *');
    await audit('home, first start');
    await searchInPage(page, 'kestrel');
    await audit('search results');
    await playRow(page);
    await accentTaken(page);
    await audit('search results with the playing row');
    for (const tab of ['artists', 'albums']) {
      await page.click(`#searchTabs .search-tab[data-tab="${tab}"]`);
      await page.waitForSelector('#resultsGrid .song-card');
      await audit(`search results, ${tab} tab`);
    }
    await page.click('#navHome');
    await page.waitForSelector('#resultsGrid .home-section-title');
    await audit('home with a history');

    await page.evaluate(() => {
      location.hash = '#artist/Kestrel%20%26%20Finch';
    });
    await page.waitForSelector('.artist-hero-name');
    await page.waitForSelector('.artist-album-card');
    await audit('artist');
    await page.click('.artist-album-card');
    await page.waitForSelector('.album-spotify-title');
    await audit('album');
    const trackId = await page.$eval('.album-track-row', (row) => row.dataset.videoId);
    await page.evaluate((id) => {
      location.hash = `#track/${id}`;
    }, trackId);
    await page.waitForFunction(
      () => location.hash.startsWith('#track/') && document.querySelector('.album-spotify-title'),
    );
    await audit('track');
    await page.evaluate(() => {
      location.hash = '#discography/Kestrel%20%26%20Finch';
    });
    await page.waitForSelector('.discog-tracks .list-item');
    await audit('discography');

    await page.evaluate(async () => {
      const { addToQueue } = await import('/scripts/queue/queue-manager.js');
      addToQueue({ videoId: '5', title: 'Queued', thumb: '', channel: 'Demo', duration: '0:40' });
    });
    await page.click('#queueBtn');
    await queueShown(page);
    await audit('queue with a song');

    await page.click('#lyricsToggleBtn');
    await page.waitForSelector('#lyrics-container .lyrics-line');
    // Paused, so that no line changes (and starts its colour transition) while the audit reads them.
    await page.click('#pauseBtn');
    await page.waitForFunction(() => document.getElementById('audio').paused);
    await audit('lyrics panel');
    await page.setViewportSize({ width: 1024, height: 768 });
    await page.click('#currentTitle');
    await page.waitForFunction(() =>
      document.getElementById('fullPlayer').classList.contains('open'),
    );
    await page.click('#fpLyricsToggleBtn');
    await audit('full player with its lyrics');
    assert.equal(audit.report(), '');
    assert.deepEqual(errors, []);
  });

  test('settings tabs, the static views, the account dialog, the track menu with its share list', async () => {
    const { page, errors } = await freshPlayer();
    const audit = auditor(page);
    await page.click('#navSettings');
    for (const tab of ['theme', 'audio', 'search', 'shortcuts', 'session']) {
      await page.click(`[data-settings-tab="${tab}"]`);
      await audit(`settings, ${tab} tab`);
    }
    for (const nav of ['navRecents', 'navDonate', 'navChangelog', 'navMobile', 'navCredits']) {
      await page.click(`#${nav}`);
      await page.waitForTimeout(100);
      await audit(nav);
    }
    await page.click('#profileBtn');
    await overlayShown(page, 'authModal');
    await audit('account dialog, log in');
    await page.click('.auth-tab[data-tab="signup"]');
    await audit('account dialog, sign up');
    await page.keyboard.press('Escape');

    await searchInPage(page, 'wild');
    await page.click('#resultsGrid .list-item .list-title', { button: 'right' });
    await page.hover('#ctxShare');
    await page.waitForFunction(
      () => document.getElementById('ctxShareSubmenu').style.display === 'block',
    );
    await audit('track menu with its share list');
    assert.equal(audit.report(), '');
    assert.deepEqual(errors, []);
  });

  test('signed in: library, a playlist, its menus and every playlist dialog', async () => {
    const { page, errors } = await freshPlayer();
    const audit = auditor(page);
    const name = `a11y${process.pid % 10000}_${Date.now() % 100000}`;
    await signUpInPage(page, name, PASSWORD);

    await page.click('#navLibrary');
    await page.waitForSelector('#createPlOpenBtn');
    await audit('library');
    // One download, so that the downloads and saved tabs list something.
    await page.evaluate(async () => {
      const { playSong } = await import('/scripts/player/audio-core.js');
      playSong('5', 'Demo track 5', '', 'Demo Artist', '', '');
    });
    await page.waitForFunction(
      () => document.getElementById('currentTitle').textContent === 'Demo track 5',
    );
    await page.click('#downloadBtn');
    for (const tab of ['downloads', 'offline', 'followed']) {
      await page.click(`#resultsGrid .search-tab[data-tab="${tab}"]`);
      if (tab === 'downloads')
        await page.waitForSelector('#downloadQueueList .offline-item .offline-item-del', {
          timeout: 60000,
        });
      await audit(`library, ${tab} tab`);
    }
    await page.click('#resultsGrid .search-tab[data-tab="playlists"]');
    await page.click('#createPlOpenBtn');
    await overlayShown(page, 'createPlaylistModal');
    await audit('new playlist dialog');
    await page.fill('#createPlName', 'Road trip');
    await page.press('#createPlName', 'Enter');
    await page.waitForSelector('#resultsGrid [data-playlist-id]');
    await page.click('#importPlOpenBtn');
    await overlayShown(page, 'importPlaylistModal');
    await audit('import dialog');
    await page.keyboard.press('Escape');
    await page.click('#resultsGrid [data-playlist-id]', { button: 'right' });
    await page.waitForFunction(
      () => document.getElementById('playlistCtxMenu').style.display === 'block',
    );
    await audit('playlist menu');
    await page.keyboard.press('Escape');

    await openRoadTrip(page);
    await page.waitForSelector('.album-spotify-add-songs');
    await audit('playlist, empty');
    await page.click('.album-spotify-add-songs');
    await page.fill('#addSongSearchInput', 'kestrel');
    await page.waitForSelector('#addSongResults .add-song-row');
    await audit('add songs dialog with results');
    await page.locator('#addSongResults .add-song-add').first().click();
    await overlayShown(page, 'playlistPickerModal');
    await page.waitForSelector('#playlistPickerList .playlist-picker-item');
    await audit('playlist picker over the add songs dialog');
    await page
      .locator('#playlistPickerList .playlist-picker-item', { hasText: 'Road trip' })
      .click();
    await page.waitForFunction(
      () => document.getElementById('toast')?.textContent === 'Added to Road trip',
    );
    await page.click('#addSongModalClose');
    await page.click('#navLibrary');
    await page.waitForSelector('#createPlOpenBtn');
    await openRoadTrip(page);
    await page.waitForSelector('.discog-tracks .list-item');
    await audit('playlist with a song');
    await page.click('.pl-options-btn');
    await audit('playlist options');
    await page.click('.pl-opt-rename');
    await overlayShown(page, 'editPlaylistModal');
    await audit('edit playlist dialog');
    await page.keyboard.press('Escape');
    // The update dialog opens only for a newer release; its markup is audited as it stands.
    await page.evaluate(() => {
      document.getElementById('updateModalText').textContent = 'Version 9.9.9 is available.';
      document.getElementById('updateModal').style.display = 'flex';
    });
    await audit('update dialog');
    assert.equal(audit.report(), '');
    assert.deepEqual(errors, []);
  });

  test('every built-in theme, with an artwork accent: home, results with the playing row, artist, queue, a failed download, settings with the Session tab, a dialog with an error line; controls against the deck', async () => {
    const { page, errors } = await freshPlayer();
    const audit = auditor(page);
    const lowContrast = [];
    // A download that failed, kept in the offline store through the reloads below (the downloads
    // screen lists it with the error red, as Clear Errored is).
    await page.evaluate(async () => {
      const { dbPut } = await import('/scripts/library/offline-db.js');
      const { JOB_ERROR, downloadJob } = await import('/scripts/library/offline-data.js');
      const song = {
        videoId: '404',
        title: 'Lost track',
        thumb: '',
        channel: 'Demo Artist',
        duration: '0:40',
      };
      await dbPut('queue', {
        ...downloadJob(song, 'mp3'),
        status: JOB_ERROR,
        error: 'The catalogue has no such track',
      });
    });
    for (const theme of builtInThemes) {
      // Each theme starts at home (the address loses the artist page of the theme before).
      await page.evaluate((t) => {
        localStorage.clear();
        localStorage.setItem('orvel_theme', t);
        history.replaceState(null, '', location.pathname);
      }, theme);
      await stack.browser.clearCookies();
      await page.reload({ waitUntil: 'load' });
      await page.waitForFunction((t) => document.getElementById('themeSelect').value === t, theme);
      await page.waitForSelector('#resultsGrid > *');
      await audit(`${theme}: home`);
      await searchInPage(page, 'kestrel');
      await playRow(page, 2);
      await accentTaken(page);
      await page.click('#pauseBtn');
      await audit(`${theme}: search results with the playing row`);
      // Parts of the deck that show a control or its state, at rest (the pointer away from the play
      // button it just pressed): the artwork accent of the seek bar on the deck and on its track, the
      // play button, the icons on it and beside it.
      await page.mouse.move(0, 0);
      const failures = await nonTextContrast(page, [
        {
          name: 'seek bar fill on the deck',
          part: '.mini-bar-fill',
          property: 'background-color',
          on: '.player-deck',
        },
        {
          name: 'seek bar fill on its track',
          part: '.mini-bar-fill',
          property: 'background-color',
          on: '.mini-bar-bg',
        },
        {
          name: 'play button on the deck',
          part: '#playBtn',
          property: 'background-color',
          on: '.player-deck',
        },
        {
          name: 'play icon on its button',
          part: '#playBtn .icon-mask',
          property: 'background-color',
          on: '#playBtn',
        },
        {
          name: 'shuffle icon on the deck',
          part: '#shuffleBtn .icon-mask',
          property: 'background-color',
          on: '.player-deck',
        },
        {
          name: 'volume icon on the deck',
          part: '.volume-area .icon-mask',
          property: 'background-color',
          on: '.player-deck',
        },
      ]);
      lowContrast.push(...failures.map((failure) => `${theme}: ${failure}`));

      await page.evaluate(() => {
        location.hash = '#artist/Kestrel%20%26%20Finch';
      });
      await page.waitForSelector('.artist-hero-name');
      await page.waitForSelector('.artist-album-card');
      await audit(`${theme}: artist`);
      await page.evaluate(async () => {
        const { addToQueue } = await import('/scripts/queue/queue-manager.js');
        addToQueue({ videoId: '5', title: 'Queued', thumb: '', channel: 'Demo', duration: '0:40' });
      });
      await page.click('#queueBtn');
      await queueShown(page);
      await audit(`${theme}: queue`);
      await page.evaluate(async () =>
        (await import('/scripts/library/offline-ui.js')).showDownloadsTab(),
      );
      await page.waitForSelector('#downloadQueueList .offline-item-error');
      await audit(`${theme}: downloads with a failed one`);

      await page.click('#navSettings');
      await audit(`${theme}: settings`);
      await page.click('[data-settings-tab="session"]');
      await audit(`${theme}: settings, session tab`);
      await page.click('#profileBtn');
      await overlayShown(page, 'authModal');
      await page.click('.auth-tab[data-tab="signup"]');
      await page.fill('#signupUser', 'someone');
      await page.fill('#signupPass', 'short');
      await page.fill('#signupPassConfirm', 'short');
      await page.click('#signupForm .auth-submit');
      await page.waitForFunction(() => document.getElementById('signupError').textContent !== '');
      await audit(`${theme}: account dialog with an error line`);
    }
    assert.equal([audit.report(), ...lowContrast].filter(Boolean).join('\n\n'), '');
    assert.deepEqual(errors, []);
  });
});

describe('reduced motion', () => {
  test('no lyric blur or entrance animation; the lyrics jump to the sung line', async () => {
    const { page, errors } = await freshPlayer();
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await searchInPage(page, 'kestrel');
    const grid = await page.$eval(
      '#resultsGrid',
      (node) => getComputedStyle(node).animationDuration,
    );
    assert.ok(Number.parseFloat(grid) < 0.01, `results fade: ${grid}`);

    // Demo track 2 has timed lyrics.
    await page.evaluate(async () => {
      const { playSong } = await import('/scripts/player/audio-core.js');
      playSong('2', 'Demo track 2', '', 'Demo Artist', '', '');
    });
    await page.click('#lyricsToggleBtn');
    await page.waitForFunction(
      () => document.querySelectorAll('#lyrics-container .lyrics-line').length > 4,
    );
    await page.waitForFunction(() => !document.getElementById('audio').paused);
    // A line out of focus is drawn as the blurred shadow of transparent text: with reduced motion it is
    // plain text, no shadow (nor a blur filter) and a colour that shows.
    const unsung = await page.$eval('#lyrics-container .lyrics-line:not(.active)', (line) => {
      const style = getComputedStyle(line);
      return { textShadow: style.textShadow, filter: style.filter, color: style.color };
    });
    assert.equal(unsung.textShadow, 'none', JSON.stringify(unsung));
    assert.equal(unsung.filter, 'none', JSON.stringify(unsung));
    assert.ok(
      !/^rgba\(.*,\s*0\)$|transparent/.test(unsung.color),
      `the line's own colour shows: ${unsung.color}`,
    );

    // The panel is made short so that every line change scrolls; the scroll positions of the
    // frames after a jump near the end show whether it glided there.
    const positions = await page.evaluate(async () => {
      const box = document.getElementById('lyrics-container');
      box.style.height = '120px';
      const audio = document.getElementById('audio');
      audio.currentTime = Math.max(0, audio.duration - 3);
      const seen = [];
      for (let frame = 0; frame < 40; frame += 1) {
        await new Promise((resolve) => requestAnimationFrame(resolve));
        if (seen[seen.length - 1] !== box.scrollTop) seen.push(box.scrollTop);
      }
      return seen;
    });
    assert.ok(
      positions.length <= 2 && positions[positions.length - 1] > 0,
      `scroll positions: ${positions}`,
    );
    assert.deepEqual(errors, []);
  });
});
