// The settings view in jsdom: reading stored settings (damaged values start with
// their defaults), each control's stored value and effect, the tabs, the storage
// figures, the debug console, the reset, and the mount points other areas use.
import { test, describe, after } from 'node:test';
import assert from 'node:assert/strict';
import { memoryStorage } from '../test-support/page-env.mjs';
import { installPlayerPage, settle } from '../test-support/player-env.mjs';

const { window, document } = installPlayerPage();
globalThis.CSS = window.CSS ?? { escape: (text) => text };
window.matchMedia = () => ({ matches: true, addEventListener() {} });
const { state, createState } = await import('../public/scripts/state.js');
const settings = await import('../public/scripts/settings/settings.js');
const { BUILT_IN_THEMES } = await import('../public/scripts/ui/theme.js');

const $ = (id) => document.getElementById(id);
const stored = (key) => globalThis.localStorage.getItem(key);
const fire = (element, type) => element.dispatchEvent(new window.Event(type, { bubbles: true }));

after(() => window.close());

describe('stored settings as the page reads them', () => {
  const defaults = {
    audioFormat: 'flac',
    offlineFormat: 'mp3',
    defaultSearchTab: 'tracks',
    maxSearchResults: 20,
    dataSaver: false,
    currentTheme: 'dark',
    customColors: null,
    savedThemes: [],
  };
  const cases = [
    [
      'valid values',
      {
        orvel_audio_format: 'm4a',
        orvel_offline_format: 'flac',
        orvel_default_search_tab: 'albums',
        orvel_max_search_results: '50',
        orvel_data_saver: 'true',
        orvel_theme: 'ocean',
        orvel_custom_colors:
          '{"accent":"#ff0000","bg":"#abc","text":"rgb(1, 2, 3)","textSecondary":"#ffffff99"}',
        orvel_saved_themes: '[{"name":" Mine ","base":"forest","css":{"accent":"#00ff00"}}]',
      },
      {
        audioFormat: 'm4a',
        offlineFormat: 'flac',
        defaultSearchTab: 'albums',
        maxSearchResults: 50,
        dataSaver: true,
        currentTheme: 'ocean',
        customColors: {
          accent: '#ff0000',
          bg: '#aabbcc',
          text: 'rgb(1, 2, 3)',
          textSecondary: '#ffffff99',
        },
        savedThemes: [{ name: 'Mine', base: 'forest', css: { accent: '#00ff00' } }],
      },
    ],
    [
      'unknown choices',
      {
        orvel_audio_format: 'wav',
        orvel_offline_format: '',
        orvel_default_search_tab: 'songs',
        orvel_max_search_results: '7',
        orvel_data_saver: 'TRUE',
      },
      {},
    ],
    ['damaged JSON', { orvel_custom_colors: '{"accent":', orvel_saved_themes: 'nope' }, {}],
    [
      'records of the wrong shape',
      { orvel_custom_colors: '["#ff0000"]', orvel_saved_themes: '{"name":"x"}' },
      {},
    ],
    [
      'colours that are not colours',
      {
        orvel_custom_colors:
          '{"accent":"red; background:url(x)","bg":"#12345","text":"expression(1)","accentGlow":"#ff000080"}',
      },
      { customColors: { accentGlow: '#ff000080' } },
    ],
    [
      'a custom set with no colour at all',
      { orvel_custom_colors: '{"accent":"javascript:1","bg":3}' },
      {},
    ],
    [
      'saved themes without names, or with broken colours',
      {
        orvel_saved_themes:
          '[null,{"base":"ocean"},{"name":"Ok","css":{"bg":"blue"}},{"name":"  "}]',
      },
      { savedThemes: [{ name: 'Ok', base: 'dark', css: null }] },
    ],
    ['a theme name that cannot be an id', { orvel_theme: '<b>dark</b>' }, {}],
  ];
  for (const [name, storage, expected] of cases) {
    test(name, () => {
      const saved = globalThis.localStorage;
      globalThis.localStorage = memoryStorage(storage);
      try {
        const read = createState();
        for (const [field, value] of Object.entries({ ...defaults, ...expected }))
          assert.deepEqual(read[field], value, field);
      } finally {
        globalThis.localStorage = saved;
      }
    });
  }
});

test('storage figures: the used size, and the free size only where there is a figure', () => {
  const cases = [
    [0, 0, '0 B used \u00b7 0 B free'],
    [1572864, 2048, '1.5 MB used \u00b7 2 KB free'],
    [3145728, null, '3.0 MB used'],
    [2048, Infinity, '2 KB used'],
  ];
  for (const [used, free, text] of cases) assert.equal(settings.storageText(used, free), text);
});

describe('the settings view once set up', () => {
  Object.defineProperty(window.navigator, 'storage', {
    configurable: true,
    value: { estimate: async () => ({ usage: 1572864, quota: 1572864 + 2048 }) },
  });
  globalThis.localStorage.setItem('orvel_debug_console', 'true');
  let consoles = [];
  window.VConsole = function VConsole() {
    const made = {
      shown: 0,
      destroyed: false,
      show() {
        made.shown += 1;
      },
      destroy() {
        made.destroyed = true;
      },
    };
    consoles.push(made);
    return made;
  };
  globalThis.VConsole = window.VConsole;
  Object.assign(state, {
    presetThemes: { ...BUILT_IN_THEMES },
    audioFormat: 'mp3',
    searchPlaceholder: 'Find music',
    maxSearchResults: 50,
  });
  settings.initSettings();

  test('controls show the state, the shortcut list is mounted and the storage figures are shown', async () => {
    assert.equal($('audioFormatSelect').value, 'mp3');
    assert.equal($('maxResultsSelect').value, '50');
    assert.equal($('searchPlaceholderInput').value, 'Find music');
    const chips = [...document.querySelectorAll('#shortcutsList .shortcut-key')];
    assert.ok(chips.length > 0, 'the shortcut list is drawn');
    chips[0].click();
    assert.ok(chips[0].classList.contains('recording'), 'a click on a key records a new one');
    document.dispatchEvent(new window.KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    await settle();
    // used: the stored files (this page has no offline database); free: what the estimate leaves
    assert.equal($('offlineStorageInfo').textContent, '0 B used \u00b7 2 KB free');
  });

  test('each choice is stored at once and takes effect', () => {
    const cases = [
      ['audioFormatSelect', 'm4a', 'audioFormat', 'orvel_audio_format', 'm4a'],
      ['offlineFormatSelect', 'flac', 'offlineFormat', 'orvel_offline_format', 'flac'],
      [
        'defaultSearchTabSelect',
        'artists',
        'defaultSearchTab',
        'orvel_default_search_tab',
        'artists',
      ],
      ['maxResultsSelect', '10', 'maxSearchResults', 'orvel_max_search_results', 10],
    ];
    for (const [id, value, field, key, expected] of cases) {
      $(id).value = value;
      fire($(id), 'change');
      assert.equal(state[field], expected, id);
      assert.equal(stored(key), String(expected), id);
    }
    assert.equal(state.searchActiveTab, 'artists', 'results open on the new default tab');
    for (const [id, field, key] of [
      ['dataSaverToggle', 'dataSaver', 'orvel_data_saver'],
      ['disableDashToggle', 'disableDash', 'orvel_disable_dash'],
      ['safeSearchToggle', 'safeSearch', 'orvel_safe_search'],
    ]) {
      $(id).checked = true;
      fire($(id), 'change');
      assert.deepEqual([state[field], stored(key)], [true, 'true'], id);
      $(id).checked = false;
      fire($(id), 'change');
      assert.deepEqual([state[field], stored(key)], [false, 'false'], id);
    }
  });

  test('the placeholder commits on change; a blank one goes back to the default', () => {
    const field = $('searchPlaceholderInput');
    field.value = 'Find a song';
    fire(field, 'input');
    assert.equal(stored('orvel_search_placeholder'), null, 'typing alone commits nothing');
    fire(field, 'change');
    assert.deepEqual(
      [$('songSearch').placeholder, stored('orvel_search_placeholder')],
      ['Find a song', 'Find a song'],
    );
    field.value = '   ';
    fire(field, 'change');
    assert.deepEqual(
      [$('songSearch').placeholder, field.value, stored('orvel_search_placeholder')],
      ['Search songs, artists...', 'Search songs, artists...', null],
    );
  });

  test('clearing the search history empties it, redraws the search view and says so', () => {
    state.recentSearches = [{ query: 'a' }];
    globalThis.localStorage.setItem('orvel_recent_searches', '[{"query":"a"}]');
    $('resultsGrid').replaceChildren(document.createTextNode('results before'));
    $('clearSearchHistoryBtn').click();
    assert.deepEqual([state.recentSearches, stored('orvel_recent_searches')], [[], null]);
    assert.ok($('searchHeading'), 'the empty search view is drawn again');
    assert.equal($('resultsGrid').querySelectorAll('.recent-search').length, 0);
    assert.equal($('resultsGrid').textContent.includes('results before'), false);
    assert.equal($('toast').textContent, 'Search history cleared');
  });

  test('a tab click shows only its panel', () => {
    for (const name of ['audio', 'session', 'theme']) {
      document.querySelector(`[data-settings-tab="${name}"]`).click();
      const active = [...document.querySelectorAll('.settings-tab-content.active')].map(
        (panel) => panel.dataset.settingsContent,
      );
      const tabs = [...document.querySelectorAll('#settingsTabs .search-tab.active')].map(
        (tab) => tab.dataset.settingsTab,
      );
      assert.deepEqual([active, tabs], [[name], [name]]);
    }
  });

  test('the debug console: stored on opens it at set-up; off closes it; on again opens a new one', () => {
    assert.equal($('debugConsoleToggle').checked, true);
    assert.equal(consoles.length, 1);
    assert.equal(consoles[0].shown, 1);
    $('debugConsoleToggle').checked = false;
    fire($('debugConsoleToggle'), 'change');
    assert.deepEqual([consoles[0].destroyed, stored('orvel_debug_console')], [true, 'false']);
    $('debugConsoleToggle').checked = true;
    fire($('debugConsoleToggle'), 'change');
    assert.deepEqual(
      [consoles.length, consoles[1].shown, stored('orvel_debug_console')],
      [2, 1, 'true'],
    );
    consoles = [];
  });

  test('the shortcut reset button resets the shortcuts', () => {
    const defaults = JSON.stringify(state.shortcutBindings);
    state.shortcutBindings = {};
    $('resetShortcut').click();
    assert.equal(JSON.stringify(state.shortcutBindings), defaults);
    assert.ok(document.querySelectorAll('#shortcutsList .shortcut-key').length > 0);
  });

  test('a playback switch added by another area is stored and reported', () => {
    const seen = [];
    globalThis.localStorage.setItem('orvel_preload_next', 'false');
    const toggle = settings.addSettingSwitch({
      id: 'preloadToggle',
      label: 'Preload the next track',
      key: 'orvel_preload_next',
      defaultOn: true,
      onChange: (on) => seen.push(on),
    });
    assert.equal($('audioEngineSettings').hidden, false);
    assert.equal(
      toggle.closest('.setting-item').querySelector('label').textContent,
      'Preload the next track',
    );
    toggle.checked = true;
    fire(toggle, 'change');
    assert.deepEqual([seen, stored('orvel_preload_next')], [[false, true], 'true']);
  });

  test('reset asks first on a wide window and clears every key; a narrow window does not ask', async () => {
    let reloads = 0;
    for (const [width, answer, asked, cleared] of [
      [800, 'confirmCancel', true, false],
      [800, 'confirmModalClose', true, false],
      [800, 'confirmOk', true, true],
      [600, null, false, true],
    ]) {
      window.innerWidth = width;
      globalThis.localStorage.setItem('orvel_theme', 'ocean');
      const reset = settings.resetAllSettings(() => {
        reloads += 1;
      });
      await settle();
      const shown = $('confirmModal').style.display === 'flex';
      assert.equal(shown, asked, `${width}/${answer}: asked`);
      if (asked) {
        assert.equal($('confirmTitle').textContent, 'Reset all settings and reload?');
        $(answer).click();
      }
      await reset;
      assert.equal(stored('orvel_theme') === null, cleared, `${width}/${answer}`);
    }
    assert.equal(reloads, 2);
  });
});
