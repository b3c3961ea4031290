// The settings view, themes and the smaller shell features in Chromium, through
// orvel-headless in front of orvel-catalogue with the small demo library: a theme
// that survives a reload, damaged stored settings, the stream format reaching the
// stream request, the debug console loaded only on demand, the changelog and its
// failure text with the catalogue down, the donation goal, the rail collapse
// across a reload, the Downloads view's layout and the like button.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { searchSongs, usePlayerStack } from '../support/player-stack.mjs';
import { startHeadless } from '../support/processes.mjs';
import { launchBrowser } from '../support/browser.mjs';

const stack = usePlayerStack();

const wired = (page) =>
  page.waitForFunction(() => document.getElementById('themeSelect').options.length > 3);

// A fresh page, optionally seeded with `storage`, with the theme table loaded.
async function openPlayer(storage = {}) {
  const opened = await stack.openFreshPage({ storage });
  await wired(opened.page);
  return opened;
}

const rootLook = (page) =>
  page.evaluate(() => {
    const style = getComputedStyle(document.documentElement);
    return {
      theme: document.documentElement.dataset.theme,
      bg: style.getPropertyValue('--bg-deep').trim(),
      text: style.getPropertyValue('--text-main').trim(),
      body: getComputedStyle(document.body).backgroundColor,
    };
  });

async function openSettings(page, tab = 'theme') {
  await page.click('#navSettings');
  await page.click(`[data-settings-tab="${tab}"]`);
}

function playing(page, title) {
  return page.waitForFunction(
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

async function playFirstResult(page, query) {
  await page.fill('#songSearch', query);
  await page.press('#songSearch', 'Enter');
  const row = await page.waitForSelector('#resultsGrid .list-item');
  const title = await row.evaluate((element) => element.songRecord.title);
  await row.click();
  await playing(page, title);
  return title;
}

describe('themes', () => {
  test('the light theme stays light after a reload; the tabs show one panel each', async () => {
    const { page, errors } = await openPlayer();
    assert.equal((await rootLook(page)).theme, 'dark');
    await openSettings(page);
    await page.selectOption('#themeSelect', 'light');
    const light = { theme: 'light', bg: '#f5f5f7', text: '#111111', body: 'rgb(245, 245, 247)' };
    assert.deepEqual(await rootLook(page), light);
    await page.reload({ waitUntil: 'load' });
    await wired(page);
    assert.deepEqual(await rootLook(page), light);
    assert.equal(await page.$eval('#themeSelect', (select) => select.value), 'light');

    await page.click('#navSettings');
    for (const tab of ['audio', 'search', 'shortcuts', 'session', 'theme']) {
      await page.click(`[data-settings-tab="${tab}"]`);
      const visible = await page.$$eval('.settings-tab-content', (panels) =>
        panels
          .filter((panel) => panel.offsetParent !== null)
          .map((panel) => panel.dataset.settingsContent),
      );
      assert.deepEqual(visible, [tab]);
    }
    assert.deepEqual(errors, []);
  });

  test('damaged stored settings start with their defaults; an unreadable custom pair gets readable text', async () => {
    const { page, errors } = await openPlayer({
      orvel_theme: '"><script>',
      orvel_custom_colors: '{"bg":',
      orvel_saved_themes: '{}',
      orvel_audio_format: 'ogg',
      orvel_max_search_results: 'many',
    });
    assert.deepEqual((await rootLook(page)).theme, 'dark');
    await openSettings(page, 'audio');
    assert.equal(await page.$eval('#audioFormatSelect', (select) => select.value), 'flac');
    assert.equal(await page.$eval('#maxResultsSelect', (select) => select.value), '20');

    const { page: second } = await openPlayer({
      orvel_theme: 'ocean',
      orvel_custom_colors: '{"bg":"#808080","text":"#7a7a7a"}',
    });
    const look = await rootLook(second);
    assert.deepEqual([look.theme, look.bg, look.text], ['dark', '#808080', '#000000']);
    assert.deepEqual(errors, []);
  });
});

test('the stream format setting reaches the next stream request', async () => {
  const { page, errors } = await openPlayer();
  await openSettings(page, 'audio');
  await page.selectOption('#audioFormatSelect', 'mp3');
  assert.equal(await page.evaluate(() => localStorage.getItem('orvel_audio_format')), 'mp3');
  const streams = [];
  page.on('request', (request) => {
    if (request.url().includes('/stream?'))
      streams.push(new URL(request.url()).searchParams.get('format'));
  });
  await playFirstResult(page, 'kestrel');
  assert.ok(streams.length > 0);
  assert.deepEqual([...new Set(streams)], ['mp3']);
  assert.deepEqual(errors, []);
});

test('the debug console is loaded only when switched on, and stays on across a reload', async () => {
  const { page, errors } = await openPlayer();
  const loads = [];
  page.on('request', (request) => {
    if (request.url().includes('vconsole')) loads.push(request.url());
  });
  await openSettings(page, 'session');
  assert.equal(await page.evaluate(() => typeof window.VConsole), 'undefined');
  assert.equal(await page.$('#__vconsole'), null);
  // The console's root takes the class vc-toggle while its panel is open.
  const opened = () => page.waitForSelector('#__vconsole.vc-toggle', { state: 'attached' });
  await page.click('#debugConsoleToggle + .slider');
  await opened();
  await page.waitForFunction(() => localStorage.getItem('orvel_debug_console') === 'true');
  assert.equal(loads.length, 1);
  assert.match(loads[0], /\/vendor\/vconsole\.min\.js$/);

  await page.reload({ waitUntil: 'load' });
  await wired(page);
  await opened();
  // The open console covers the page, as it is meant to; the switch is reached underneath it.
  assert.equal(await page.$eval('#debugConsoleToggle', (toggle) => toggle.checked), true);
  await page.$eval('#debugConsoleToggle', (toggle) => toggle.click());
  await page.waitForFunction(() => !document.getElementById('__vconsole'));
  assert.equal(await page.evaluate(() => localStorage.getItem('orvel_debug_console')), 'false');
  assert.deepEqual(errors, []);
});

describe('reset', () => {
  test("reset asks in the page's own dialog: Escape keeps the settings, Enter clears them and reloads", async () => {
    const { page, errors } = await openPlayer({ orvel_theme: 'light' });
    page.on('dialog', (dialog) => {
      errors.push(`browser dialog: ${dialog.message()}`);
      dialog.dismiss();
    });
    await openSettings(page, 'session');
    const asked = async () => {
      await page.click('#resetSessionBtn');
      await page.waitForFunction(
        () =>
          document.getElementById('confirmModal').style.display === 'flex' &&
          document.activeElement?.id === 'confirmOk',
      );
      assert.equal(await page.textContent('#confirmTitle'), 'Reset all settings and reload?');
    };
    await asked();
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => document.activeElement?.id === 'resetSessionBtn', null, {
      timeout: 5000,
    });
    assert.equal(await page.evaluate(() => localStorage.getItem('orvel_theme')), 'light');
    await asked();
    await Promise.all([page.waitForEvent('load'), page.keyboard.press('Enter')]);
    assert.equal(await page.evaluate(() => localStorage.getItem('orvel_theme')), null);
    assert.deepEqual(errors, []);
  });
});

describe('secondary views', () => {
  test("the changelog shows the catalogue's text as headings and lists", async () => {
    const { page, errors } = await openPlayer();
    await page.click('#navChangelog');
    await page.waitForSelector('#changelogContent h1');
    const parts = await page.$$eval('#changelogContent > *', (elements) =>
      elements.map((element) => element.tagName),
    );
    // The demo's changelog: a title, then headed lists of changes.
    assert.deepEqual(parts.slice(0, 2), ['H1', 'UL']);
    assert.ok(
      parts.every((tag) => ['H1', 'H2', 'H3', 'UL', 'P'].includes(tag)),
      parts.join(' '),
    );
    const source = await page.evaluate(async () => (await fetch('/api/changelog')).text());
    const firstHeading = source.match(/^# (.+)$/m)?.[1];
    assert.equal(
      await page.$eval('#changelogContent h1', (element) => element.textContent),
      firstHeading,
    );
    assert.deepEqual(errors, []);
  });

  test('with the catalogue down the changelog says it could not load', async () => {
    // A host whose catalogue address answers nothing.
    const host = await startHeadless({ catalogueUrl: 'http://127.0.0.1:9' });
    const browser = await launchBrowser();
    try {
      const page = await browser.newPage();
      await page.goto(host.url, { waitUntil: 'load' });
      await page.click('#navChangelog');
      await page.waitForFunction(
        () =>
          document.getElementById('changelogContent').textContent === 'Could not load changelog.',
      );
      assert.equal(
        await page.$eval('#changelogContent p', (element) => getComputedStyle(element).color),
        await page.evaluate(() => {
          const probe = document.createElement('span');
          probe.style.color = 'var(--text-dim)';
          document.body.append(probe);
          return getComputedStyle(probe).color;
        }),
      );
    } finally {
      await browser.close();
      await host.process.stop();
    }
  });

  test("the donation goal shows the catalogue's total against the goal", async () => {
    const { page, errors } = await openPlayer();
    await page.click('#navDonate');
    await page.waitForFunction(
      () => document.querySelector('.current-amount').textContent === '$12.50',
    );
    assert.equal(await page.textContent('.goal-percentage'), '1.3%');
    assert.equal(await page.textContent('.target-amount'), '$1,000.00');
    assert.deepEqual(errors, []);
  });

  test('the Downloads view stacks heading, text and entries, and offers only what it can', async () => {
    const { page, errors } = await openPlayer();
    await page.click('#navMobile');
    const boxes = await page.$$eval('#mobileContent > *', (elements) =>
      elements.map((element) => ({
        tag: element.tagName,
        ...JSON.parse(JSON.stringify(element.getBoundingClientRect())),
      })),
    );
    for (let i = 1; i < boxes.length; i += 1) {
      assert.ok(
        boxes[i].top >= boxes[i - 1].bottom - 1,
        `${boxes[i].tag} sits below ${boxes[i - 1].tag}`,
      );
    }
    const entries = await page.$$eval('.download-btn', (links) =>
      links
        .filter((link) => link.offsetParent !== null)
        .map((link) => [link.textContent.trim(), link.getAttribute('href')]),
    );
    assert.deepEqual(entries, [['Download for iOS (Coming soon :))', null]]);
    assert.equal(await page.isVisible('#installNotesLink'), true);
    assert.deepEqual(errors, []);
  });

  test('the rail collapses, and a reload opens it collapsed without animating', async () => {
    const { page, errors } = await openPlayer();
    const width = () => page.$eval('#iconRail', (rail) => rail.getBoundingClientRect().width);
    assert.equal(await width(), 220);
    await page.click('#railToggle');
    await page.waitForFunction(
      () => document.getElementById('iconRail').getBoundingClientRect().width === 76,
    );
    assert.equal(await page.getAttribute('#railToggle', 'title'), 'Expand sidebar');
    await page.reload({ waitUntil: 'domcontentloaded' });
    // Measured at once: an animated collapse would still be wider than 76 px here.
    assert.equal(
      await page.evaluate(() => document.getElementById('iconRail').getBoundingClientRect().width),
      76,
    );
    assert.equal(
      await page.$eval('.app-container', (column) => getComputedStyle(column).paddingLeft),
      '76px',
    );
    await page.click('#railToggle');
    await page.waitForFunction(
      () => document.getElementById('iconRail').getBoundingClientRect().width === 220,
    );
    assert.equal(await page.evaluate(() => localStorage.getItem('orvel_rail_collapsed')), '');
    assert.deepEqual(errors, []);
  });
});

test('the like button adds the playing song to Liked Songs for a signed-in user, and takes it out again', async () => {
  const { page, errors } = await openPlayer();
  const name = `liker${Date.now() % 100000}`;
  const signedUp = await page.evaluate(
    async (user) =>
      (
        await fetch('/api/register', {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({ username: user, password: 'a good password' }),
        })
      ).status,
    name,
  );
  assert.equal(signedUp, 201);
  await page.evaluate((user) => localStorage.setItem('orvel_user', user), name);
  await page.reload({ waitUntil: 'load' });
  await wired(page);
  const [song] = await searchSongs(page, 'kestrel');
  const title = await playFirstResult(page, 'kestrel');
  assert.equal(title, song.title);

  await page.click('#likeBtn');
  await page.waitForFunction(
    () => document.getElementById('toast')?.textContent === 'Added to Liked Songs',
  );
  assert.equal(await page.getAttribute('#likeBtn', 'aria-pressed'), 'true');
  assert.equal(await page.getAttribute('#likeIcon', 'class'), 'icon-mask icon-heart-fill');
  const likedIds = () =>
    page.evaluate(async () => {
      const { playlists } = await (await fetch('/playlists')).json();
      const liked = playlists.filter((playlist) => playlist.name === 'Liked Songs');
      if (liked.length !== 1) return `${liked.length} Liked Songs playlists`;
      const { songs } = await (await fetch(`/playlists/${liked[0].id}`)).json();
      return songs.map((entry) => entry.videoId);
    });
  assert.deepEqual(await likedIds(), [song.videoId]);

  await page.click('#likeBtn');
  await page.waitForFunction(
    () => document.getElementById('toast')?.textContent === 'Removed from Liked Songs',
  );
  assert.equal(await page.getAttribute('#likeBtn', 'aria-pressed'), 'false');
  assert.deepEqual(await likedIds(), []);
  assert.deepEqual(errors, []);
});

test('a reset in the last second of a track removes every key the page stored, and nothing plays on behind it', async () => {
  const { page, errors } = await openPlayer();
  const title = await playFirstResult(page, 'a');
  const owned = [
    'orvel_search_playback_queue',
    'orvel_search_playback_index',
    'orvel_playback_source',
    'orvel_play_history',
  ];
  await page.waitForFunction(
    (keys) => keys.every((key) => localStorage.getItem(key) !== null),
    owned.filter((key) => key !== 'orvel_playback_source'),
  );
  const playingId = await page.evaluate(
    async () => (await import('/scripts/state.js')).state.currentSongId,
  );

  // The reload's page answer is held, so the page lives on past its track's end, as on a slow reload.
  let release;
  const held = new Promise((resolve) => (release = resolve));
  await page.route(
    (url) => url.pathname === '/',
    async (route) => {
      await held;
      await route.continue();
    },
  );
  const streams = [];
  page.on('request', (request) => {
    if (request.url().includes('/stream?'))
      streams.push(new URL(request.url()).searchParams.get('id'));
  });
  await openSettings(page, 'session');
  await page.click('#resetSessionBtn');
  await page.waitForFunction(
    () => document.getElementById('confirmModal').style.display === 'flex',
  );
  // The last second of the track, and the reset confirmed in it.
  await page.evaluate(() => {
    const audio = document.getElementById('audio');
    audio.currentTime = audio.duration - 1.2;
    document.getElementById('confirmOk').click();
  });
  await new Promise((resolve) => setTimeout(resolve, 2500)); // past the end of the track
  release();
  await page.waitForLoadState('load');
  await page.waitForFunction(() => document.getElementById('songSearch').placeholder !== '');
  assert.deepEqual(
    streams.filter((id) => id !== playingId),
    [],
    `no other track started behind the reset (${title})`,
  );
  const left = await page.evaluate(
    (keys) => keys.filter((key) => localStorage.getItem(key) !== null),
    owned,
  );
  assert.deepEqual(left, []);
  assert.deepEqual(errors, []);
});
