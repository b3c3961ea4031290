// The one application record. Every module imports `state` and reads or changes
// its fields directly. Saved preferences and lists are read once, here, when the
// module is first evaluated; a missing or damaged stored value yields the field's
// initial value and never stops the page.
import { safeGetStorage, safeGetJSON, safeGetList } from './utils/storage.js';
import {
  sanitizeCustomColors,
  sanitizeSavedThemes,
  sanitizeThemeName,
} from './utils/theme-values.js';
import { asText, isRecord } from './utils/values.js';

export const DEFAULT_SEARCH_PLACEHOLDER = 'Search songs, artists...';

function readText(key, fallback) {
  return safeGetStorage(key, fallback);
}

// A setting with a fixed set of values: anything else stored starts with the default.
function readChoice(key, choices, fallback) {
  const text = safeGetStorage(key, null);
  return choices.includes(text) ? text : fallback;
}

export const AUDIO_FORMATS = ['flac', 'mp3', 'm4a'];
export const SEARCH_TAB_CHOICES = ['tracks', 'artists', 'albums'];
export const MAX_RESULT_CHOICES = [10, 20, 50];

function readSwitch(key) {
  return safeGetStorage(key, null) === 'true';
}

function readInteger(key, fallback) {
  const text = safeGetStorage(key, null);
  if (text === null) return fallback;
  const value = Number.parseInt(text, 10);
  return Number.isFinite(value) ? value : fallback;
}

// Records must also have the right shape, as lists do (safeGetList).
function readRecord(key) {
  const value = safeGetJSON(key, null);
  return isRecord(value) ? value : null;
}

function readPlaybackSource() {
  const source = readRecord('orvel_playback_source');
  return source && typeof source.type === 'string' ? source : null;
}

// Persisted queue and playback-context entries back into song records: title
// falls back to "Unknown", channel and artist stand in for each other, and
// entries without a track id are dropped.
export function restorePersistedSongs(list) {
  if (!Array.isArray(list)) return [];
  const songs = [];
  for (const entry of list) {
    if (entry === null || typeof entry !== 'object') continue;
    const videoId = asText(entry.videoId).trim();
    if (!videoId) continue;
    const channel = asText(entry.channel) || asText(entry.artist);
    const artist = asText(entry.artist) || asText(entry.channel);
    songs.push({
      videoId,
      title: asText(entry.title) || 'Unknown',
      thumb: asText(entry.thumb),
      channel,
      artist,
      duration: entry.duration === undefined || entry.duration === null ? '' : entry.duration,
    });
  }
  return songs;
}

// Old builds stored recent searches as bare query texts. Only the first entry
// is looked at to recognise that form.
export function migrateRecentSearches(list) {
  if (!Array.isArray(list) || list.length === 0 || typeof list[0] !== 'string') return list;
  return list.map((entry) =>
    typeof entry === 'string' ? { query: entry, title: '', artist: '' } : entry,
  );
}

/** @returns {PageState} */
export function createState() {
  return {
    // playing song and playback
    currentSongId: '',
    currentSongTitle: 'Orvel',
    currentArtist: undefined,
    currentThumb: undefined,
    currentAlbum: 'Unknown',
    currentDuration: '0',
    userPaused: false,
    shuffleOn: false,
    repeatOn: false,
    playGeneration: 0,
    lastSavedSongSecond: -1,
    _dashBlobUrl: null,
    audioFormat: readChoice('orvel_audio_format', AUDIO_FORMATS, 'flac'),
    dataSaver: readSwitch('orvel_data_saver'),
    disableDash: readSwitch('orvel_disable_dash'),

    // lists, playback context and queue
    currentSearchList: [],
    currentIndex: -1,
    searchPlaybackQueue: restorePersistedSongs(safeGetList('orvel_search_playback_queue')),
    searchPlaybackIndex: readInteger('orvel_search_playback_index', -1),
    playbackSource: readPlaybackSource(),
    queue: [],
    queueViewOpen: false,
    hoveredQueueSong: null,
    playHistory: safeGetList('orvel_play_history'),
    recentArtists: new Set(safeGetList('orvel_recent_artists')),

    // search
    recentSearches: migrateRecentSearches(safeGetList('orvel_recent_searches')),
    lastSearchQuery: '',
    lastSearchResults: [],
    loadedSearchQuery: '',
    pendingSearchQuery: '',
    searchDebounceTimer: 0,
    activeSearchRequestId: 0,
    searchActiveTab: 'tracks',
    defaultSearchTab: readChoice('orvel_default_search_tab', SEARCH_TAB_CHOICES, 'tracks'),
    safeSearch: readSwitch('orvel_safe_search'),
    maxSearchResults: Number(
      readChoice('orvel_max_search_results', MAX_RESULT_CHOICES.map(String), '20'),
    ),
    searchPlaceholder: readText('orvel_search_placeholder', DEFAULT_SEARCH_PLACEHOLDER),

    // lyrics
    syncedLyrics: [],
    activeLyricsId: '',
    activeLyricLineIndex: -1,
    lyricsScrollFrame: 0,
    lyricsAnimationFrame: 0,
    lyricsRightToLeft: false,
    lyricsCache: new Map(),
    originalLyrics: null,
    translatedLyrics: null,
    currentTranslationLang: null,

    // appearance and input
    currentTheme: sanitizeThemeName(safeGetStorage('orvel_theme', 'dark')),
    customColors: sanitizeCustomColors(readRecord('orvel_custom_colors')),
    savedThemes: sanitizeSavedThemes(safeGetList('orvel_saved_themes')),
    presetThemes: {},
    shortcutBindings: readRecord('orvel_shortcuts'),
    recordingShortcut: null,
    touchLongPressTimer: null,
    touchLongPressTarget: null,
    touchStartX: 0,
    touchStartY: 0,
    touchStartTime: 0,
    swipeItemStartX: 0,
    swipeItemTarget: null,
    swipeItemSlideEl: null,
    swipeClickBlock: 0,

    // account, library and offline
    currentUser: null,
    followedArtists: [],
    currentPlaylistId: null,
    likedSongsPlaylistId: null,
    likedSongIds: new Set(),
    pickerSong: null,
    ctxTarget: null,
    offlineSongs: [],
    downloadedIds: new Set(),
    offlineDB: null,
    offlinePlaybackMode: false,
    offlineBlobUrl: null,
    offlineFormat: readChoice('orvel_offline_format', AUDIO_FORMATS, 'mp3'),
    listenPlay: null,

    // views
    navHistory: [],
    navForward: [],
    _goingBack: false,
    prevView: null,
    changelogLoaded: false,
  };
}

export const state = createState();
