// The page's layout at the three widths, measured in Chromium against orvel-headless, and the state a
// fresh profile starts in. Screenshots of each width land in build/test-output/ for review.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launchBrowser, openPage } from '../support/browser.mjs';
import { buildDir, startHeadless } from '../support/processes.mjs';

const shots = path.join(buildDir, 'test-output');

// Boxes of the elements a layout check needs, by selector.
function boxes(page, selectors) {
  return page.evaluate((sels) => {
    const out = {};
    for (const s of sels) {
      const el = document.querySelector(s);
      if (!el) {
        out[s] = null;
        continue;
      }
      const r = el.getBoundingClientRect();
      const shown = getComputedStyle(el).display !== 'none' && r.width > 0 && r.height > 0;
      out[s] = {
        x: Math.round(r.x),
        y: Math.round(r.y),
        w: Math.round(r.width),
        h: Math.round(r.height),
        shown,
      };
    }
    return out;
  }, selectors);
}

const zIndexOf = (page, selector) =>
  page.evaluate((s) => Number(getComputedStyle(document.querySelector(s)).zIndex), selector);

describe('layout', () => {
  let host;
  let browser;
  let page;
  before(async () => {
    fs.mkdirSync(shots, { recursive: true });
    host = await startHeadless({ catalogueUrl: 'http://127.0.0.1:9' });
    browser = await launchBrowser();
    ({ page } = await openPage(browser, host.url));
  });
  after(async () => {
    await browser?.close();
    await host?.process.stop();
  });

  async function at(width, height) {
    await page.setViewportSize({ width, height });
    await page.goto(host.url, { waitUntil: 'load' });
    await page.waitForTimeout(700); // let the deck's entrance animation settle
    await page.screenshot({ path: path.join(shots, `layout-${width}x${height}.png`) });
  }

  test('wide: 220 px rail, deck from the rail to the edge, right group compact below 1145 px', async () => {
    await at(1024, 768);
    const b = await boxes(page, [
      '#iconRail',
      '.app-container',
      '#player-deck, .player-deck',
      '.controls',
      '#navSearch',
      '#navRecents',
      '#likeBtn',
      '#queueBtn',
      '#lyricsToggleBtn',
      '#volumeBar',
      '#castBtn',
      '#downloadBtn',
      '#addToPlaylistBtn',
    ]);
    assert.equal(b['#iconRail'].w, 220);
    assert.equal(b['#iconRail'].x, 0);
    const deck = b['#player-deck, .player-deck'];
    assert.equal(deck.x, 220 + 24);
    assert.equal(deck.x + deck.w, 1024 - 24);
    assert.equal(deck.h, 100);
    assert.equal(deck.y + deck.h, 768 - 16);
    // Below 1145 px the right group is compact: save for offline, like, queue, lyrics and a
    // shorter volume slider.
    assert.equal(b['.controls'].shown, true);
    for (const s of ['#downloadBtn', '#likeBtn', '#queueBtn', '#lyricsToggleBtn', '#volumeBar'])
      assert.equal(b[s].shown, true, s);
    for (const s of ['#castBtn', '#addToPlaylistBtn']) assert.equal(b[s].shown, false, s);
    assert.ok(b['.controls'].x + b['.controls'].w <= deck.x + deck.w, 'inside the deck');
    assert.equal(b['#navSearch'].shown, false);
    assert.equal(b['#navRecents'].shown, true);

    await page.setViewportSize({ width: 1280, height: 768 });
    assert.equal((await boxes(page, ['.controls']))['.controls'].shown, true);
    await page.setViewportSize({ width: 1024, height: 768 });
  });

  test('collapsing the rail moves the content and the deck with it', async () => {
    await at(1024, 768);
    await page.evaluate(() => {
      document.getElementById('iconRail').classList.add('collapsed');
      document.querySelector('.app-container').classList.add('collapsed');
    });
    await page.waitForTimeout(450); // the 0.3 s width transition
    const b = await boxes(page, [
      '#iconRail',
      '#player-deck, .player-deck',
      '#main-header, .main-header',
    ]);
    assert.equal(b['#iconRail'].w, 76);
    assert.equal(b['#player-deck, .player-deck'].x, 76 + 24);
    assert.equal(b['#main-header, .main-header'].x, 76);
  });

  test('medium: the rail is a 72 px bottom bar, collapsed changes nothing, lyrics cover the window', async () => {
    await at(700, 800);
    const b = await boxes(page, ['#iconRail', '#player-deck, .player-deck']);
    assert.deepEqual(
      [b['#iconRail'].x, b['#iconRail'].w, b['#iconRail'].h, b['#iconRail'].y],
      [0, 700, 72, 800 - 72],
    );
    const deck = b['#player-deck, .player-deck'];
    assert.equal(deck.y + deck.h, 800 - 72);
    assert.equal(deck.x, 14);
    await page.evaluate(() => {
      document.getElementById('iconRail').classList.add('collapsed');
      document.querySelector('.app-container').classList.add('collapsed');
      document.getElementById('lyricsPanel').classList.remove('closed');
    });
    await page.waitForTimeout(400);
    const after = await boxes(page, ['#iconRail', '#lyricsPanel']);
    assert.equal(after['#iconRail'].w, 700);
    assert.deepEqual(
      [
        after['#lyricsPanel'].x,
        after['#lyricsPanel'].y,
        after['#lyricsPanel'].w,
        after['#lyricsPanel'].h,
      ],
      [0, 0, 700, 800],
    );
    assert.equal(await zIndexOf(page, '#lyricsPanel'), 300);
  });

  test('narrow: search entry shown, three entries hidden, three result columns, deck play button only', async () => {
    await at(480, 800);
    const b = await boxes(page, [
      '#iconRail',
      '#navSearch',
      '#navRecents',
      '#navChangelog',
      '#navMobile',
      '.deck-play-btn-wrap',
      '.player-controls',
      '#player-deck, .player-deck',
    ]);
    assert.equal(b['#iconRail'].h, 64);
    assert.equal(b['#navSearch'].shown, true);
    for (const hidden of ['#navRecents', '#navChangelog', '#navMobile'])
      assert.equal(b[hidden].shown, false, hidden);
    assert.equal(b['.deck-play-btn-wrap'].shown, true);
    assert.equal(b['.player-controls'].shown, false);
    assert.equal(b['#player-deck, .player-deck'].h, 72);
    const columns = await page.evaluate(() => {
      // A results grid as search and the pages fill it (the home view may have laid it out as one column).
      const grid = document.getElementById('resultsGrid');
      grid.className = 'results-grid';
      grid.style.removeProperty('grid-template-columns');
      grid.replaceChildren();
      for (let i = 0; i < 6; i++)
        grid.insertAdjacentHTML(
          'beforeend',
          '<div class="song-card loading"><span class="skeleton"></span></div>',
        );
      return getComputedStyle(grid).gridTemplateColumns.split(' ').length;
    });
    assert.equal(columns, 3);
    await page.evaluate(() => document.getElementById('lyricsPanel').classList.remove('closed'));
    assert.equal((await boxes(page, ['#lyricsPanel']))['#lyricsPanel'].shown, false);
  });

  test('stacking: dialogs above the deck and the full player, context menus above dialogs', async () => {
    await at(1024, 768);
    const z = {};
    for (const s of [
      '#player-deck, .player-deck',
      '#fullPlayer',
      '#authModal',
      '#ctxMenu',
      '#lyricsPanel',
    ])
      z[s] = await zIndexOf(page, s);
    assert.ok(
      z['#authModal'] > z['#fullPlayer'] && z['#fullPlayer'] > z['#player-deck, .player-deck'],
    );
    assert.ok(z['#ctxMenu'] > z['#authModal']);
    // And in fact: with all three open, the topmost element at the centre is the context menu.
    const top = await page.evaluate(() => {
      document.getElementById('fullPlayer').classList.add('open');
      document.getElementById('authModal').style.display = 'flex';
      const menu = document.getElementById('ctxMenu');
      menu.style.display = 'block';
      menu.style.left = '500px';
      menu.style.top = '380px';
      const r = menu.getBoundingClientRect();
      const hit = document.elementFromPoint(r.x + r.width / 2, r.y + 10);
      return hit && hit.closest('#ctxMenu')
        ? 'menu'
        : hit && hit.closest('.modal-overlay')
          ? 'dialog'
          : hit?.id || 'other';
    });
    assert.equal(top, 'menu');
  });

  test('a fresh profile starts with the defaults', async () => {
    await at(1024, 768);
    const start = await page.evaluate(async () => {
      const { state } = await import('/scripts/state.js');
      return {
        title: document.getElementById('currentTitle').textContent.trim(),
        status: document.getElementById('currentStatus').textContent.trim(),
        times: [
          document.getElementById('currentTime').textContent,
          document.getElementById('duration').textContent,
        ],
        homeActive: document.getElementById('navHome').classList.contains('active'),
        lyricsClosed: document.getElementById('lyricsPanel').classList.contains('closed'),
        pauseHidden: getComputedStyle(document.getElementById('pauseBtn')).display === 'none',
        volume: document.getElementById('volumeBar').value,
        record: {
          audioFormat: state.audioFormat,
          disableDash: state.disableDash,
          dataSaver: state.dataSaver,
          shuffleOn: state.shuffleOn,
          repeatOn: state.repeatOn,
          queue: state.queue,
          defaultSearchTab: state.defaultSearchTab,
          currentTheme: state.currentTheme,
        },
      };
    });
    assert.deepEqual(start, {
      title: 'Select a track',
      status: 'No track playing',
      times: ['0:00', '0:00'],
      homeActive: true,
      lyricsClosed: true,
      pauseHidden: true,
      volume: '80',
      record: {
        audioFormat: 'flac',
        disableDash: false,
        dataSaver: false,
        shuffleOn: false,
        repeatOn: false,
        queue: [],
        defaultSearchTab: 'tracks',
        currentTheme: 'dark',
      },
    });
  });
});
