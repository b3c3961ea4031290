import { test, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { memoryStorage } from '../test-support/page-env.mjs';
import {
  createState,
  restorePersistedSongs,
  migrateRecentSearches,
} from '../public/scripts/state.js';

function stateFrom(entries, options) {
  globalThis.localStorage = memoryStorage(entries, options);
  return createState();
}

afterEach(() => {
  delete globalThis.localStorage;
});

const freshDefaults = {
  currentTheme: 'dark',
  audioFormat: 'flac',
  offlineFormat: 'mp3',
  maxSearchResults: 20,
  searchPlaceholder: 'Search songs, artists...',
  defaultSearchTab: 'tracks',
  dataSaver: false,
  disableDash: false,
  safeSearch: false,
  currentUser: null,
  playHistory: [],
  recentSearches: [],
  searchPlaybackQueue: [],
  searchPlaybackIndex: -1,
  playbackSource: null,
  customColors: null,
  savedThemes: [],
  shortcutBindings: null,
  currentSongId: '',
  currentSongTitle: 'Orvel',
  currentAlbum: 'Unknown',
  currentDuration: '0',
  queue: [],
  currentIndex: -1,
  lastSavedSongSecond: -1,
  playGeneration: 0,
  searchActiveTab: 'tracks',
  presetThemes: {},
};

test('a fresh profile, and a profile whose storage is unavailable, start with the defaults', () => {
  const makers = [
    ['fresh', () => stateFrom({})],
    [
      'storage throws',
      () =>
        stateFrom(
          { orvel_theme: 'ocean', orvel_play_history: '[{"videoId":"x"}]' },
          { failing: true },
        ),
    ],
    [
      'no storage',
      () => {
        delete globalThis.localStorage;
        return createState();
      },
    ],
  ];
  for (const [name, make] of makers) {
    const state = make();
    for (const [field, value] of Object.entries(freshDefaults))
      assert.deepEqual(state[field], value, `${name}: ${field}`);
    assert.equal(state.recentArtists.size, 0, name);
    assert.ok(
      state.lyricsCache instanceof Map &&
        state.likedSongIds instanceof Set &&
        state.downloadedIds instanceof Set,
    );
  }
});

test('stored values are read by kind: texts, switches, numbers, lists and records', () => {
  const state = stateFrom({
    orvel_theme: 'ocean',
    orvel_audio_format: 'm4a',
    orvel_offline_format: 'flac',
    orvel_data_saver: 'true',
    orvel_disable_dash: 'true',
    orvel_safe_search: 'true',
    orvel_default_search_tab: 'albums',
    orvel_max_search_results: '50',
    orvel_search_placeholder: 'Find music',
    orvel_search_playback_index: '3',
    orvel_playback_source: '{"type":"album","id":"al7"}',
    orvel_play_history:
      '[{"videoId":"t1","title":"One","thumb":"","artist":"A","duration":"3:00","playedAt":1700000000000}]',
    orvel_recent_artists: '["A","B","A"]',
    orvel_custom_colors:
      '{"accent":"#ff0000","bg":"#000000","text":"#ffffff","textSecondary":"#ffffff99"}',
    orvel_saved_themes: '[{"name":"Mine","base":"dark","css":null}]',
    orvel_shortcuts: '{"playPause":{"key":"KeyK","mod":"ctrl","label":"Play / Pause"}}',
  });
  assert.equal(state.currentTheme, 'ocean');
  assert.equal(state.audioFormat, 'm4a');
  assert.equal(state.offlineFormat, 'flac');
  assert.equal(state.dataSaver, true);
  assert.equal(state.disableDash, true);
  assert.equal(state.safeSearch, true);
  assert.equal(state.defaultSearchTab, 'albums');
  assert.equal(state.maxSearchResults, 50);
  assert.equal(state.searchPlaceholder, 'Find music');
  assert.equal(state.searchPlaybackIndex, 3);
  assert.deepEqual(state.playbackSource, { type: 'album', id: 'al7' });
  assert.equal(state.playHistory[0].videoId, 't1');
  assert.deepEqual([...state.recentArtists], ['A', 'B']);
  assert.equal(state.customColors.textSecondary, '#ffffff99');
  assert.equal(state.savedThemes[0].name, 'Mine');
  assert.equal(state.shortcutBindings.playPause.key, 'KeyK');
});

test('damaged or misshapen stored values fall back to the initial value', () => {
  const cases = [
    ['orvel_play_history', '[{"videoId":', 'playHistory', []],
    ['orvel_play_history', '{"videoId":"t1"}', 'playHistory', []],
    ['orvel_play_history', 'null', 'playHistory', []],
    ['orvel_play_history', '', 'playHistory', []],
    ['orvel_recent_searches', '"just text"', 'recentSearches', []],
    ['orvel_search_playback_queue', '{{', 'searchPlaybackQueue', []],
    ['orvel_playback_source', '[1,2]', 'playbackSource', null],
    ['orvel_playback_source', '{"id":"x"}', 'playbackSource', null],
    ['orvel_playback_source', 'undefined', 'playbackSource', null],
    ['orvel_custom_colors', '"#fff"', 'customColors', null],
    ['orvel_saved_themes', '{"name":"x"}', 'savedThemes', []],
    ['orvel_shortcuts', '[]', 'shortcutBindings', null],
    ['orvel_max_search_results', 'many', 'maxSearchResults', 20],
    ['orvel_search_playback_index', '', 'searchPlaybackIndex', -1],
    ['orvel_search_playback_index', 'x1', 'searchPlaybackIndex', -1],
    ['orvel_data_saver', 'TRUE', 'dataSaver', false],
    ['orvel_data_saver', '1', 'dataSaver', false],
    ['orvel_disable_dash', 'yes', 'disableDash', false],
    ['orvel_safe_search', ' true', 'safeSearch', false],
  ];
  for (const [key, stored, field, expected] of cases) {
    const state = stateFrom({ [key]: stored });
    assert.deepEqual(state[field], expected, `${key} = ${JSON.stringify(stored)}`);
  }
  assert.equal(stateFrom({ orvel_recent_artists: '{"a":1}' }).recentArtists.size, 0);
});

test('old recent searches (bare texts) load as records', () => {
  const state = stateFrom({ orvel_recent_searches: '["daft punk","abba"]' });
  assert.deepEqual(state.recentSearches, [
    { query: 'daft punk', title: '', artist: '' },
    { query: 'abba', title: '', artist: '' },
  ]);
  // Migration happens in memory only; the stored list is rewritten by the next search.
  assert.equal(globalThis.localStorage.getItem('orvel_recent_searches'), '["daft punk","abba"]');

  const current = [{ query: 'x', title: 'T', artist: 'A', thumb: 'u' }];
  assert.deepEqual(migrateRecentSearches(current), current);
  assert.deepEqual(migrateRecentSearches([]), []);
  // Only the first entry decides; records further down stay records.
  assert.deepEqual(migrateRecentSearches(['q', { query: 'r', title: '', artist: '' }]), [
    { query: 'q', title: '', artist: '' },
    { query: 'r', title: '', artist: '' },
  ]);
});

test('persisted context entries are restored as song records', () => {
  const restored = restorePersistedSongs([
    { videoId: ' 11 ', title: 'Song', thumb: 't', channel: 'Chan', artist: '', duration: '3:10' },
    { videoId: 12, title: '', thumb: '', channel: '', artist: 'Art', duration: 245 },
    { videoId: '', title: 'no id' },
    { title: 'missing id' },
    null,
    'text',
  ]);
  assert.deepEqual(restored, [
    { videoId: '11', title: 'Song', thumb: 't', channel: 'Chan', artist: 'Chan', duration: '3:10' },
    { videoId: '12', title: 'Unknown', thumb: '', channel: 'Art', artist: 'Art', duration: 245 },
  ]);
  assert.deepEqual(restorePersistedSongs('nope'), []);

  const state = stateFrom({
    orvel_search_playback_queue: JSON.stringify([
      { videoId: 'a', title: 'A' },
      { title: 'dropped' },
    ]),
  });
  assert.deepEqual(
    state.searchPlaybackQueue.map((song) => song.videoId),
    ['a'],
  );
});
