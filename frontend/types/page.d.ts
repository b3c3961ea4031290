// Types of the page's shared records, checked by `tsc -p frontend/tsconfig.json` against the JSDoc of
// public/scripts (these declarations are global, so any module's JSDoc names them directly). Nothing
// here ships: the page itself stays plain JavaScript.

/** A song as the catalogue answers it and as the queue, the lists and the saved state keep it. */
interface Song {
  videoId: string;
  title: string;
  thumb: string;
  /** The artists' names as one line. */
  channel: string;
  artist?: string;
  /** `m:ss`, or ''. */
  duration: string;
  album?: string;
  [field: string]: any;
}

/** Where the playing list came from (a playlist, an album, a search). */
interface PlaybackSource {
  type: string;
  [field: string]: any;
}

/** The track in the deck and the newest start. */
interface NowPlayingState {
  currentSongId: string;
  currentSongTitle: string;
  currentArtist: string | undefined;
  currentThumb: string | undefined;
  currentAlbum: string;
  currentDuration: string | number;
  userPaused: boolean;
  playGeneration: number;
  lastSavedSongSecond: number;
}

/** The engine's own records, the stored copy on the element and the playback preferences. */
interface PlaybackState {
  shuffleOn: boolean;
  repeatOn: boolean;
  _dashBlobUrl: string | null;
  audioFormat: string;
  dataSaver: boolean;
  disableDash: boolean;
  playHistory: Song[];
  recentArtists: Set<string>;
  offlinePlaybackMode: boolean;
  offlineBlobUrl: string | null;
  offlineFormat: string;
  /** The play under way (see scripts/player/listens.js). */
  listenPlay: {
    songId: string;
    playId: string;
    heard: number;
    position: number;
    reported: boolean;
  } | null;
}

/** The list on screen, the playback context and the play queue. */
interface QueueState {
  currentSearchList: Song[];
  currentIndex: number;
  searchPlaybackQueue: Song[];
  searchPlaybackIndex: number;
  playbackSource: PlaybackSource | null;
  queue: Song[];
  queueViewOpen: boolean;
  hoveredQueueSong: Song | null;
}

interface RecentSearch {
  query: string;
  title: string;
  artist: string;
  [field: string]: any;
}

interface SearchState {
  recentSearches: RecentSearch[];
  lastSearchQuery: string;
  lastSearchResults: any[];
  loadedSearchQuery: string;
  pendingSearchQuery: string;
  searchDebounceTimer: number | ReturnType<typeof setTimeout>;
  activeSearchRequestId: number;
  searchActiveTab: string;
  defaultSearchTab: string;
  safeSearch: boolean;
  maxSearchResults: number;
  searchPlaceholder: string;
}

/** One timed line of lyrics. */
interface LyricLine {
  time: number;
  text: string;
  [field: string]: any;
}

interface LyricsState {
  syncedLyrics: LyricLine[];
  activeLyricsId: string;
  activeLyricLineIndex: number;
  lyricsScrollFrame: number;
  lyricsAnimationFrame: number;
  lyricsRightToLeft: boolean;
  lyricsCache: Map<string, any>;
  originalLyrics: any;
  translatedLyrics: any;
  currentTranslationLang: string | null;
}

interface AppearanceState {
  currentTheme: string;
  customColors: Record<string, any>;
  savedThemes: any[];
  presetThemes: Record<string, any>;
  shortcutBindings: Record<string, any> | null;
  recordingShortcut: string | null;
}

interface GestureState {
  touchLongPressTimer: ReturnType<typeof setTimeout> | null;
  touchLongPressTarget: Element | null;
  touchStartX: number;
  touchStartY: number;
  touchStartTime: number;
  swipeItemStartX: number;
  swipeItemTarget: Element | null;
  swipeItemSlideEl: HTMLElement | null;
  swipeClickBlock: number;
}

interface AccountState {
  /** The signed-in user's name. */
  currentUser: string | null;
  followedArtists: any[];
  currentPlaylistId: number | string | null;
  likedSongsPlaylistId: number | string | null;
  likedSongIds: Set<string>;
  pickerSong: Song | null;
  ctxTarget: any;
  offlineSongs: Song[];
  downloadedIds: Set<string>;
  offlineDB: IDBDatabase | null;
}

interface ViewState {
  navHistory: any[];
  navForward: any[];
  _goingBack: boolean;
  prevView: any;
  changelogLoaded: boolean;
}

/** The page's one shared record (`state` in public/scripts/state.js), slice by slice. */
type PageState = NowPlayingState &
  PlaybackState &
  QueueState &
  SearchState &
  LyricsState &
  AppearanceState &
  GestureState &
  AccountState &
  ViewState;

/** What each page event carries in `detail`; every one is dispatched on `window`. */
interface PageEventDetails {
  songchange: { id: string };
  songload: { id: string };
  songplay: { id: string; resumed: boolean };
  songpause: { id: string };
  songend: { id: string };
  songtime: { id: string; time: number };
  streamattach: { player: unknown; onDetach: (run: () => void) => void };
  sessionexpired: { askToLogIn: boolean };
  downloadschange: { downloaded: boolean };
  downloadprogress: { id: number; received: number; total: number };
  searchasked: { query: string };
  searchboxshown: { box: HTMLInputElement };
}

interface WindowEventMap {
  songchange: CustomEvent<PageEventDetails['songchange']>;
  songload: CustomEvent<PageEventDetails['songload']>;
  songplay: CustomEvent<PageEventDetails['songplay']>;
  songpause: CustomEvent<PageEventDetails['songpause']>;
  songend: CustomEvent<PageEventDetails['songend']>;
  songtime: CustomEvent<PageEventDetails['songtime']>;
  streamattach: CustomEvent<PageEventDetails['streamattach']>;
  sessionexpired: CustomEvent<PageEventDetails['sessionexpired']>;
  downloadschange: CustomEvent<PageEventDetails['downloadschange']>;
  downloadprogress: CustomEvent<PageEventDetails['downloadprogress']>;
  searchasked: CustomEvent<PageEventDetails['searchasked']>;
  searchboxshown: CustomEvent<PageEventDetails['searchboxshown']>;
}

/** The song a track row shows, kept on the row for its menu, drag and swipe. */
interface Element {
  songRecord?: Song;
}

/** Names that the analytics tag and the app shells (native wrappers, casting) put on `window`. */
interface Window {
  dataLayer?: unknown[];
  gtag?: (...args: unknown[]) => void;
  getNativeAudioElement?: () => unknown;
  median_audio_command?: (...args: unknown[]) => unknown;
  gonative_audio_command?: (...args: unknown[]) => unknown;
  median_library_ready?: (...args: unknown[]) => unknown;
  getPlayerStatus?: () => unknown;
  __onGCastApiAvailable?: (available: boolean) => void;
}

// The page's markup is HTML throughout: what a selector finds is an HTML element.
interface ParentNode {
  querySelector(selectors: string): HTMLElement | null;
  querySelectorAll(selectors: string): NodeListOf<HTMLElement>;
}
interface Element {
  closest(selectors: string): HTMLElement | null;
}

// Event targets may be elements or not (the window, the document): the page asks `target.closest?.()`.
interface EventTarget {
  closest?(selectors: string): HTMLElement | null;
}

// Supported by the engines the page runs in, not yet in TypeScript's DOM library.
interface IntersectionObserverInit {
  scrollMargin?: string;
}

/** Options of the playlist import's catalogue look-ups. */
interface ImportLookupOptions {
  search?: (
    query: string,
    signal?: AbortSignal,
    options?: { timeLimitMs?: number },
  ) => Promise<any>;
  signal?: AbortSignal;
  onProgress?: (done: number, total: number) => void;
  lanes?: number;
}
