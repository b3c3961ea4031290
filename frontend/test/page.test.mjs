// The page skeleton: element contract, markup defaults, local-only resources,
// the settings that live both in the markup and in config.js, and the themes file.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { loadPage, installGlobals, publicDir } from '../test-support/page-env.mjs';
import * as config from '../public/scripts/config.js';
import { installAnalytics } from '../public/scripts/analytics.js';

let stageDir;
before(() => {
  stageDir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvel-page-'));
  execFileSync(process.execPath, [path.join(publicDir, '..', 'build.mjs'), stageDir], {
    stdio: 'pipe',
  });
});
after(() => fs.rmSync(stageDir, { recursive: true, force: true }));

test('every element handle is bound and ids are unique', async () => {
  const page = installGlobals(loadPage());
  try {
    const { dom } = await import('../public/scripts/utils/dom.js');
    for (const [name, element] of Object.entries(dom))
      assert.ok(element, `dom.${name} is not bound`);
    assert.equal(dom.audio.tagName, 'AUDIO');
    assert.equal(dom.audio.getAttribute('preload'), 'none');
    assert.equal(dom.mainArea.className, 'main-area');
    assert.equal(dom.playerDeck.tagName, 'FOOTER');
    const ids = [...page.window.document.querySelectorAll('[id]')].map((element) => element.id);
    assert.deepEqual(
      ids.filter((id, index) => ids.indexOf(id) !== index),
      [],
    );
  } finally {
    delete globalThis.window;
    delete globalThis.document;
  }
});

test('the page starts in its documented resting state', () => {
  const { document } = loadPage().window;
  const $ = (selector) => document.querySelector(selector);
  const hidden = (selector) => $(selector).style.display === 'none';
  for (const id of [
    'changelogContent',
    'mobileContent',
    'donateContent',
    'settingsContent',
    'creditsContent',
    'headerBackBtn',
    'netIndicator',
    'pauseBtn',
    'deckPauseBtn',
    'fpPauseIcon',
    'ctxMenu',
    'playlistCtxMenu',
    'ctxShareSubmenu',
    'playlistCtxShareSubmenu',
    'signupForm',
    'editPlRemoveImage',
    'editPlImageInput',
  ]) {
    assert.ok(hidden(`#${id}`), `${id} should start hidden`);
  }
  for (const overlay of document.querySelectorAll('.modal-overlay')) {
    assert.equal(overlay.style.display, 'none', overlay.id);
    assert.ok(overlay.querySelector(':scope > .modal > .modal-close .icon-x-circle'), overlay.id);
  }
  assert.equal(document.querySelectorAll('.modal-overlay').length, 8);
  assert.ok($('#lyricsPanel').classList.contains('closed'));
  assert.ok(!$('#fullPlayer').classList.contains('open'));
  assert.deepEqual(
    [...document.querySelectorAll('.rail-btn.active')].map((b) => b.id),
    ['navHome'],
  );
  assert.equal($('#currentTitle').textContent, 'Select a track');
  assert.equal($('#currentStatus').textContent, 'No track playing');
  assert.equal($('#currentTime').textContent, '0:00');
  assert.equal($('#duration').textContent, '0:00');
  assert.equal($('#viewTitle').textContent, 'Orvel');
  assert.equal($('#lyrics-container').textContent, 'Lyrics not available.');
  assert.equal($('#songSearch').placeholder, 'Search for tracks, artists, albums...');
  assert.equal(document.title, 'Orvel');
  // rail order, titles and labels
  const rail = [...document.querySelectorAll('#iconRail .rail-btn')].map((b) => [
    b.id,
    b.title,
    b.querySelector('.icon-desc').textContent,
  ]);
  assert.deepEqual(rail, [
    ['navHome', 'Home', 'Home'],
    ['navSearch', 'Search', 'Search'],
    ['navBrowse', 'Browse', 'Browse'],
    ['navRecents', 'Recents', 'Recents'],
    ['navLibrary', 'Library', 'Library'],
    ['navSettings', 'Settings', 'Settings'],
    ['navDonate', 'Donate', 'Donate'],
    ['navChangelog', 'Changelog', 'Changelog'],
    ['navMobile', 'Get the App', 'Get the App'],
    ['navCredits', 'Credits', 'Credits'],
  ]);
  // the rail (the left column) leads the container, so the keyboard reaches it first; scripts run last, in order
  assert.equal(document.querySelector('.app-container').previousElementSibling.id, 'iconRail');
  // the DASH player and the language identifier load when first needed, not with the page
  const tail = [...document.body.children]
    .slice(-2)
    .map((element) => element.id || element.getAttribute('src'));
  assert.deepEqual(tail, ['audio', 'scripts/app.js']);
  assert.deepEqual([...document.querySelectorAll('script[src^="vendor/"]')], []);
});

test('settings controls carry their markup defaults', () => {
  const { document } = loadPage().window;
  const options = (id) =>
    [...document.getElementById(id).options].map((option) => [option.value, option.textContent]);
  assert.deepEqual(options('themeSelect'), [
    ['auto', 'Auto (follow system)'],
    ['light', 'Light'],
    ['dark', 'Dark'],
  ]);
  assert.deepEqual(options('audioFormatSelect'), [
    ['flac', 'FLAC'],
    ['mp3', 'MP3'],
    ['m4a', 'M4A'],
  ]);
  assert.deepEqual(options('offlineFormatSelect'), [
    ['mp3', 'MP3 (128kbps)'],
    ['flac', 'FLAC (lossless)'],
    ['m4a', 'M4A (320kbps)'],
  ]);
  assert.deepEqual(
    options('defaultSearchTabSelect').map(([value]) => value),
    ['tracks', 'artists', 'albums'],
  );
  assert.deepEqual(
    options('maxResultsSelect').map(([value]) => value),
    ['10', '20', '50'],
  );
  const value = (id) => document.getElementById(id).value;
  assert.deepEqual(
    [value('themeAccent'), value('themeBg'), value('themeText')],
    ['#3b82f6', '#0a0a0b', '#ffffff'],
  );
  assert.equal(value('maxResultsSelect'), '20');
  assert.equal(value('searchPlaceholderInput'), 'Search songs, artists...');
  for (const id of [
    'dataSaverToggle',
    'disableDashToggle',
    'safeSearchToggle',
    'debugConsoleToggle',
  ]) {
    const toggle = document.getElementById(id);
    assert.equal(toggle.checked, false, id);
    assert.ok(
      toggle.parentElement.classList.contains('switch') &&
        toggle.nextElementSibling.classList.contains('slider'),
      id,
    );
  }
  for (const range of ['volumeBar', 'fpVolume']) {
    const input = document.getElementById(range);
    assert.deepEqual(
      [input.min, input.max, input.step, input.value],
      ['0', '100', '1', '80'],
      range,
    );
  }
  const tabs = [...document.querySelectorAll('#settingsTabs .search-tab')].map(
    (tab) => tab.dataset.settingsTab,
  );
  const panels = [...document.querySelectorAll('.settings-tab-content')].map(
    (panel) => panel.dataset.settingsContent,
  );
  assert.deepEqual(tabs, ['theme', 'audio', 'search', 'shortcuts', 'account', 'session']);
  assert.deepEqual(panels, tabs);
  assert.equal(document.querySelector('.search-tab.active').dataset.settingsTab, 'theme');
  assert.equal(
    document.querySelector('.settings-tab-content.active').dataset.settingsContent,
    'theme',
  );
  assert.equal(document.getElementById('offlineStorageInfo').textContent, 'Calculating...');
});

test('the page loads only files of the asset tree, and each exists', () => {
  const { document } = loadPage().window;
  const references = [
    ...[...document.querySelectorAll('script[src]')].map((element) => element.getAttribute('src')),
    ...[...document.querySelectorAll('link[href]')]
      .filter((link) => link.rel !== 'canonical')
      .map((link) => link.getAttribute('href')),
    ...[...document.querySelectorAll('img[src]')].map((element) => element.getAttribute('src')),
  ];
  assert.ok(references.length > 10);
  for (const reference of references) {
    assert.doesNotMatch(reference, /^(https?:)?\/\//, `outside address: ${reference}`);
    assert.ok(
      fs.existsSync(path.join(stageDir, reference)),
      `missing in the staged tree: ${reference}`,
    );
  }
  // style sheet addresses resolve next to the style sheet; font sheets next to themselves
  const sheets = [
    'styles/style.css',
    'fonts/inter.css',
    'fonts/zain.css',
    'fonts/material-symbols-outlined.css',
  ];
  for (const sheet of sheets) {
    const css = fs.readFileSync(path.join(stageDir, sheet), 'utf8');
    for (const [, address] of css.matchAll(/url\(["']?([^"')]+)["']?\)/g)) {
      assert.doesNotMatch(address, /^(https?:)?\/\//, `${sheet}: ${address}`);
      assert.ok(
        fs.existsSync(path.join(stageDir, path.dirname(sheet), address)),
        `${sheet}: ${address} missing`,
      );
    }
  }
  for (const manifest of ['favicon/site.webmanifest', 'manifest.webmanifest']) {
    for (const icon of JSON.parse(fs.readFileSync(path.join(stageDir, manifest), 'utf8')).icons) {
      assert.ok(fs.existsSync(path.join(stageDir, icon.src)), `${manifest}: ${icon.src}`);
    }
  }
});

test('addresses written in the markup match the settings in config.js', () => {
  const { document } = loadPage().window;
  const site = config.shareBaseUrl.replace(/\/$/, '');
  assert.equal(document.querySelector('link[rel="canonical"]').href, `${site}/`);
  assert.equal(document.querySelector('meta[property="og:url"]').content, `${site}/`);
  assert.equal(
    JSON.parse(document.querySelector('script[type="application/ld+json"]').textContent).url,
    `${site}/`,
  );
  assert.equal(document.querySelector('.sideload-guide a').href, config.sideloadingGuideUrl);
  assert.equal(document.querySelector('.donate-btn').href, config.donationPageUrl);
  assert.equal(document.getElementById('installNotesLink').href, config.installNotesUrl);
  // This build carries no app files: their entries have no address until one is configured.
  assert.deepEqual([config.androidAppUrl, config.windowsInstallerUrl], ['', '']);
  for (const id of ['androidDownloadBtn', 'windowsDownloadBtn']) {
    const entry = document.getElementById(id);
    assert.deepEqual([entry.hidden, entry.getAttribute('href')], [true, null], id);
  }
  for (const library of [
    config.dashLibraryUrl,
    config.languageIdentifierUrl,
    config.debugConsoleUrl,
  ]) {
    assert.ok(fs.existsSync(path.join(stageDir, library)), library);
  }
});

test('analytics loads nothing without a tag id, and the tag with one', () => {
  assert.equal(config.analyticsTagId, '');
  const { window } = loadPage();
  const before = window.document.querySelectorAll('script').length;
  assert.equal(installAnalytics(window.document, window), false);
  assert.equal(window.document.querySelectorAll('script').length, before);
  assert.equal(window.dataLayer, undefined);

  assert.equal(installAnalytics(window.document, window, 'G-TEST&x'), true);
  const loader = window.document.head.lastElementChild;
  assert.equal(loader.src, `${config.analyticsLoaderUrl}?id=G-TEST%26x`);
  assert.equal(loader.async, true);
  assert.deepEqual([...window.dataLayer.at(-1)], ['config', 'G-TEST&x']);
});

test('themes.json holds the six presets in order', () => {
  const themes = JSON.parse(fs.readFileSync(path.join(publicDir, 'themes.json'), 'utf8'));
  assert.deepEqual(
    Object.entries(themes).map(([id, { label, css }]) => [
      id,
      label,
      css.theme,
      css.bg,
      css.accent,
      css.text,
    ]),
    [
      ['dark', 'Orvel Dark', undefined, undefined, undefined, undefined],
      ['light', 'Orvel Light', 'light', '#f5f5f7', '#2563eb', '#111111'],
      ['forest', 'Forest', undefined, '#0f1a0f', '#4ade80', '#e0f0e0'],
      ['ocean', 'Ocean', undefined, '#0a1628', '#38bdf8', '#d0e0f0'],
      ['midnight', 'Midnight', undefined, '#0d0d1a', '#a78bfa', '#e0d0f0'],
      ['sunset', 'Sunset', undefined, '#1a0d0d', '#fb7185', '#f0d0d0'],
    ],
  );
});
