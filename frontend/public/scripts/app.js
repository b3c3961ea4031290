// Entry module of the page. Its imports are evaluated first (configuration, then
// `state`, which reads the saved values, then the element handles and the
// feature modules, some of which start listening to the page's events as they
// are evaluated). Then its body wires the page in a fixed order and restores
// what was saved.
import { queuePrefetchIntervalMs } from './config.js';
import { state } from './state.js';
import { byId, dom, showText } from './utils/dom.js';
import { formatTime, renderArtists } from './utils/helpers.js';
import { safeGetStorage } from './utils/storage.js';
import {
  ACCENT_STORAGE_KEY,
  handleElementError,
  handleElementPlaying,
  handOverAtEnd,
  nextTrackLoaders,
  pauseMusic,
  startFailed,
  startPlayed,
} from './player/audio-core.js';
import { applyAccentColor } from './player/imageTheme.js';
import {
  closeFullPlayer,
  openFullPlayer,
  seekAlongBar,
  seekFromClientX,
} from './player/player-ui.js';
import { setUserVolume } from './player/loudness.js';
import { onAudioEvent } from './player/audio-element.js';
import { watchTrackEnd } from './player/standby.js';
import { PRELOAD_AFTER_PLAYED_S, refreshPreload } from './player/preload.js';
import './player/playback-settings.js';
import './host/track-notices.js';
import './player/lyrics-view.js';
import {
  startLyricsAnimation,
  stopLyricsAnimation,
  syncLyricsAnimation,
} from './player/lyrics-highlight.js';
import { wireLyrics } from './player/lyrics-panel.js';
import './player/presence.js';
import './player/listens.js';
import { restoreSavedSignIn, showAuthModal, wireAccountDialog } from './auth/auth.js';
import './library/playlist-picker.js';
import './library/import.js';
import './library/offline-ui.js';
import { startDonationGoal } from './about/donation.js';
import { initRailCollapse } from './ui/rail.js';
import { wireDeckActions, refreshLikedSongs } from './player/deck-actions.js';
import { fillAppDownloads } from './about/downloads-view.js';
import { wireDownloadNotices } from './host/download-notices.js';
import { initAccessibility } from './ui/accessibility.js';
import {
  checkForUpdate,
  publishContainerHooks,
  wireContainerPlayback,
} from './host/app-container.js';
import { artistAddress } from './pages/page-data.js';
import './pages/recommendations.js';
import { changeTrack, playMusic, setRepeat, setShuffle } from './queue/transport.js';
import {
  deckIsLoading,
  isPlaying,
  showTransportPlaying,
  syncFullPlayer,
} from './player/deck-view.js';
import {
  persistCurrentSongState,
  restoreCurrentSongFromCookie,
  setupMediaActionsWithRetry,
} from './player/media-session.js';
import { wireDesktopControls } from './player/desktop-controls.js';
import { cleanupOfflineTemp } from './player/offline-playback.js';
import {
  persistPlaybackContext,
  persistQueueState,
  prefetchQueueSongs,
  rebuildSearchPlaybackQueue,
  restoreQueueFromCookie,
  updateQueueBadge,
} from './queue/queue-manager.js';
import { toggleQueueView, wireFullPlayerQueueButton } from './queue/queue-ui.js';
import { raiseSongEnd, raiseSongTime } from './player/player-events.js';
import { showRecentsView } from './pages/recents.js';
import { showBrowseView } from './pages/browse.js';
import { ensureChangelogLoaded } from './about/changelog.js';
import { renderShortcutsList } from './shortcuts/keyboard.js';
import { albumPageHandler } from './pages/album.js';
import { artistPageHandler } from './pages/artist.js';
import { trackPageHandler } from './pages/track.js';
import { showDiscographyView } from './pages/discography.js';
import {
  emptyHeaderSearchBox,
  getCurrentTab,
  openPageAddress,
  pushNavHistory,
  setActiveNav,
  setPrevView,
  setQueueViewOpen,
  showChangelogView,
  showCreditsView,
  showDonateView,
  showHomeView,
  showMobileView,
  showSettingsView,
} from './ui/navigation.js';
import { closeQueueView, goBack, goForward, showHomeContent } from './pages/routes.js';
import {
  cancelScheduledSearch,
  clearSearchState,
  runSearch,
  scheduleSearch,
  showRecentSearchesView,
  showSearchView,
} from './search/search.js';
import { loadPlaylists } from './library/playlist-ui.js';
import { applyStoredThemeEarly, loadThemes } from './ui/theme.js';
import { initSettings } from './settings/settings.js';
import { wireAccountSettings } from './settings/account-tab.js';
import { processDownloadQueue, refreshDownloadedIds } from './library/offline.js';
import { initContextMenu, initPlaylistContextMenu } from './menus/context-menu.js';
import { initSwipeGestures } from './gestures/swipe.js';
import { initLongPressGestures } from './gestures/longpress.js';

const onClick = (element, handler) => element?.addEventListener('click', handler);

// ---- routing ----

const startRouteOrder = ['#track/', '#album/', '#artist/', '#discography/'];
const changeRouteOrder = ['#discography/', '#artist/', '#album/', '#track/'];

function decodeFragmentPart(text) {
  try {
    return decodeURIComponent(text);
  } catch {
    return text; // a stray "%": take the text as written rather than failing the route
  }
}

// The kind of page a fragment opens ("discography", "artist", "album", "track"
// or "home") and its argument. `order` is the sequence in which the prefixes are
// tried (they never overlap, so both orders agree).
export function routeForFragment(fragment, order = changeRouteOrder) {
  const hash = String(fragment ?? '');
  for (const prefix of order) {
    if (!hash.startsWith(prefix)) continue;
    const rest = hash.slice(prefix.length);
    switch (prefix) {
      case '#discography/':
        return ['discography', decodeFragmentPart(rest)];
      case '#artist/': {
        const name = decodeFragmentPart(rest);
        return name.trim() === '' ? ['home'] : ['artist', name];
      }
      case '#album/':
        return ['album', rest];
      default:
        return ['track', rest];
    }
  }
  return ['home'];
}

function openRoute(fragment, order) {
  const [kind, argument] = routeForFragment(fragment, order);
  switch (kind) {
    case 'discography':
      return showDiscographyView(argument);
    case 'artist':
      return artistPageHandler(argument);
    case 'album':
      return albumPageHandler(argument);
    case 'track':
      return trackPageHandler(argument);
    default:
      // The home view replaces whatever the previous view left in the grid.
      return showHomeContent();
  }
}

function wireRouter() {
  window.addEventListener('hashchange', () => {
    if (state._goingBack) return;
    openRoute(window.location.hash, changeRouteOrder);
  });
}

// ---- the audio element ----

function renderStatusArtists() {
  renderArtists(dom.currentStatusEl, state.currentArtist);
}

function playbackStateToMediaSession(audio) {
  const session = globalThis.navigator?.mediaSession;
  if (!session || typeof session.setPositionState !== 'function') return;
  try {
    session.setPositionState({
      duration: audio.duration,
      playbackRate: audio.playbackRate || 1,
      position: Math.min(audio.currentTime || 0, audio.duration),
    });
  } catch {
    // a position the session refuses changes nothing on the page
  }
}

function wireAudioElement() {
  setUserVolume(Number(dom.volumeBar.getAttribute('value') ?? 80) / 100);
  dom.audio.preload = 'auto';

  onAudioEvent('play', () => {
    renderStatusArtists();
    showTransportPlaying(true, { deck: true });
    document.title = `${state.currentSongTitle} - Orvel`;
    syncFullPlayer();
    persistCurrentSongState();
  });
  onAudioEvent('play', () => startLyricsAnimation());

  // Only the user's pauses change the deck: the element also pauses by itself
  // while buffering and at the end of a track. A failed load pauses the element
  // right after its "error" event, and a failed start pauses it too; the error
  // text stays on the artist line.
  onAudioEvent('pause', () => {
    if (!state.userPaused) return;
    if (!dom.audio.error && !startFailed()) renderStatusArtists();
    showTransportPlaying(false, { deck: true });
    document.title = 'Orvel';
    syncFullPlayer();
    persistCurrentSongState();
  });
  onAudioEvent('pause', () => stopLyricsAnimation());

  onAudioEvent('waiting', renderStatusArtists);
  // The end-of-track rule (../queue/transport.js) listens for the engine's event.
  onAudioEvent('ended', () => raiseSongEnd(state.currentSongId));

  // A start that fails (here, or in the DASH player, or by never playing while
  // the network fails) is shown by the audio engine: status line, toast, Play.
  onAudioEvent('playing', handleElementPlaying);
  // While a track plays, the one that would follow it is fetched ahead, and
  // near the end it stands by. Only once the track has played a moment:
  // fetched sooner, the track after next would compete with the start of the
  // track that just began.
  const keepPreloadCurrent = () => {
    const { currentTime, duration } = dom.audio;
    if (!startPlayed() || currentTime < PRELOAD_AFTER_PLAYED_S) return;
    refreshPreload(nextTrackLoaders, {
      timeLeft: Number.isFinite(duration) ? duration - currentTime : Infinity,
    });
  };
  onAudioEvent('timeupdate', keepPreloadCurrent);
  // Near the end, the track standing by is started so that it meets the end with no gap.
  onAudioEvent('timeupdate', () => watchTrackEnd(handOverAtEnd));
  onAudioEvent('error', () => {
    if (state.offlinePlaybackMode) cleanupOfflineTemp();
    handleElementError();
  });

  onAudioEvent('timeupdate', () => {
    const audio = dom.audio;
    const duration = audio.duration;
    if (!Number.isFinite(duration) || duration === 0 || deckIsLoading()) return;
    const share = `${(audio.currentTime / duration) * 100}%`;
    dom.miniBarFill.style.width = share;
    dom.fpProgressFill.style.width = share;
    const position = formatTime(audio.currentTime);
    const length = formatTime(duration);
    showText(dom.currentTimeEl, position);
    showText(dom.fpCurrentTime, position);
    showText(dom.durationEl, length);
    showText(dom.fpDuration, length);
    playbackStateToMediaSession(audio);
    raiseSongTime(state.currentSongId, audio.currentTime);
  });

  onAudioEvent('canplay', () => {
    if (state.userPaused || !dom.audio.paused) return;
    const attempt = dom.audio.play();
    if (attempt && typeof attempt.catch === 'function') attempt.catch(() => {});
  });

  onAudioEvent('loadedmetadata', () => {
    dom.durationEl.textContent = formatTime(dom.audio.duration);
    persistCurrentSongState();
  });

  onAudioEvent('seeking', () => syncLyricsAnimation());
  onAudioEvent('seeked', () => syncLyricsAnimation());
}

// ---- transport and full-player controls ----

function toggleShuffle() {
  setShuffle(!state.shuffleOn);
  byId('shuffleBtn')?.classList.toggle('active', state.shuffleOn);
  dom.fpShuffle?.classList.toggle('active', state.shuffleOn);
  if (Array.isArray(state.currentSearchList) && state.currentSearchList.length > 0) {
    rebuildSearchPlaybackQueue(state.currentSearchList, state.playbackSource);
  }
}

function toggleRepeat() {
  setRepeat(!state.repeatOn);
  byId('repeatBtn')?.classList.toggle('active', state.repeatOn);
  dom.fpRepeat?.classList.toggle('active', state.repeatOn);
}

function wireControls() {
  onClick(dom.playBtn, playMusic);
  onClick(dom.pauseBtn, pauseMusic);
  onClick(byId('prevBtn'), () => changeTrack(-1));
  onClick(byId('nextBtn'), () => changeTrack(1));
  onClick(dom.fpPrev, () => changeTrack(-1));
  onClick(dom.fpNext, () => changeTrack(1));
  onClick(dom.deckPlayBtn, (event) => {
    event.stopPropagation();
    playMusic();
  });
  onClick(dom.deckPauseBtn, (event) => {
    event.stopPropagation();
    pauseMusic();
  });
  onClick(byId('shuffleBtn'), toggleShuffle);
  onClick(byId('repeatBtn'), () => {
    toggleRepeat();
    syncFullPlayer();
  });
  onClick(byId('queueBtn'), () => toggleQueueView());

  // the full player
  onClick(dom.deckNowPlaying, () => {
    if (state.currentSongId) openFullPlayer();
  });
  onClick(dom.fpClose, () => closeFullPlayer());
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && dom.fullPlayer?.classList.contains('open')) closeFullPlayer();
  });
  onClick(dom.fpPlay, () => (isPlaying(dom.audio) ? pauseMusic() : playMusic()));
  onClick(dom.fpShuffle, toggleShuffle);
  onClick(dom.fpRepeat, toggleRepeat);
  onClick(dom.fpProgressBg, (event) => seekAlongBar(dom.fpProgressBg, event.clientX));
  // Its queue button (its other track actions are wired with the deck's).
  wireFullPlayerQueueButton();

  // The artist line opens an artist; it never opens the full player.
  onClick(dom.currentStatusEl, (event) => {
    event.stopPropagation();
    const link = event.target.closest?.('[data-artist]');
    if (link) openPageAddress(artistAddress(link.dataset.artist));
  });

  // The whole time display seeks, measured against its bar.
  onClick(dom.timeDisplay, (event) => seekFromClientX(event.clientX));
  dom.timeDisplay?.addEventListener(
    'touchstart',
    (/** @type {TouchEvent} */ event) => {
      const touch = event.touches && event.touches[0];
      if (touch) seekFromClientX(touch.clientX);
    },
    { passive: true },
  );

  document.addEventListener('click', (event) => {
    const link = event.target.closest?.('.artist-link');
    if (link) openPageAddress(artistAddress(link.dataset.artist));
  });

  // Lyrics: the two lyrics buttons, click-to-seek in both boxes, the full player's copy.
  wireLyrics();
}

// ---- volume ----

// Both sliders show the same volume: the style sheet fills each up to its share.
function drawVolumeFill() {
  const bar = dom.volumeBar;
  const min = Number(bar.min || 0);
  const max = Number(bar.max || 100);
  const share = max > min ? ((Number(bar.value) - min) / (max - min)) * 100 : 0;
  for (const slider of [bar, dom.fpVolume]) slider.style.setProperty('--volume-share', `${share}%`);
}

function wireVolume() {
  const bar = dom.volumeBar;
  const follow = () => {
    setUserVolume(Number(bar.value) / 100);
    dom.fpVolume.value = bar.value;
    drawVolumeFill();
  };
  bar.addEventListener('input', follow);
  bar.addEventListener('click', follow);
  bar.addEventListener('pointerenter', () => bar.style.setProperty('--slider-display', 'block'));
  bar.addEventListener('pointerleave', () => bar.style.setProperty('--slider-display', 'none'));
  dom.fpVolume.addEventListener('input', () => {
    setUserVolume(Number(dom.fpVolume.value) / 100);
    bar.value = dom.fpVolume.value;
    drawVolumeFill();
  });
  drawVolumeFill();
}

// ---- rail ----

function leaveQueueView() {
  if (!state.queueViewOpen) return false;
  closeQueueView();
  return true;
}

function openStaticView(button, showView, after) {
  leaveQueueView();
  pushNavHistory();
  setActiveNav(button);
  setPrevView(null);
  showView();
  after?.();
}

function openUnrecordedView(button, showView) {
  leaveQueueView();
  emptyHeaderSearchBox();
  setActiveNav(button);
  setPrevView(null);
  showView();
}

function wireRail() {
  onClick(dom.navHome, () => {
    if (leaveQueueView()) return;
    pushNavHistory();
    showHomeContent();
  });
  onClick(dom.navSearch, () => {
    if (leaveQueueView()) return;
    pushNavHistory();
    showSearchView();
    dom.songSearchInput.focus();
  });
  onClick(dom.navBrowse, () => {
    leaveQueueView();
    setPrevView(null);
    showBrowseView();
  });
  onClick(dom.navRecents, () => openStaticView(dom.navRecents, showRecentsView));
  onClick(dom.navChangelog, () =>
    openStaticView(dom.navChangelog, showChangelogView, ensureChangelogLoaded),
  );
  onClick(dom.navCredits, () => openStaticView(dom.navCredits, showCreditsView));
  onClick(dom.navSettings, () =>
    openStaticView(dom.navSettings, showSettingsView, renderShortcutsList),
  );
  onClick(dom.navDonate, () => openUnrecordedView(dom.navDonate, showDonateView));
  onClick(dom.navMobile, () => openUnrecordedView(dom.navMobile, showMobileView));
  onClick(dom.navLibrary, () => {
    if (!state.currentUser) {
      showAuthModal();
      return;
    }
    pushNavHistory();
    showHomeView();
    setActiveNav(dom.navLibrary);
    setQueueViewOpen(false);
    byId('viewTitle').textContent = 'Library';
    dom.sectionLabel.textContent = 'Your Playlists';
    loadPlaylists(true);
  });
  onClick(byId('headerBackBtn'), () => goBack());
  // The mouse's back and forward side buttons step through the view history.
  window.addEventListener('mouseup', (event) => {
    if (event.button === 3) goBack();
    else if (event.button === 4) goForward();
    else return;
    event.preventDefault();
  });
}

// ---- header search field ----

function wireSearchField() {
  const field = dom.songSearchInput;
  field.addEventListener('input', () => {
    const query = field.value.trim();
    if (!query) {
      clearSearchState();
      showHomeContent();
      return;
    }
    scheduleSearch(query);
  });
  // The empty box, clicked (or reached by its shortcut), offers the recent searches,
  // at every width (narrow windows also have the Search rail entry). Passing
  // through it with Tab changes no view. Like typing a search, it records no history.
  field.addEventListener('click', () => {
    if (field.value.trim()) return;
    leaveQueueView();
    if (getCurrentTab() === 'search') return;
    setPrevView(null);
    showRecentSearchesView();
    if (document.activeElement !== field && field.offsetParent !== null) field.focus();
  });
  field.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    const query = field.value.trim();
    if (!query || query === state.loadedSearchQuery || query === state.pendingSearchQuery) return;
    cancelScheduledSearch();
    runSearch(query);
  });
}

// ---- restores at start ----

function restoreAtStart() {
  openRoute(window.location.hash, startRouteOrder);
  restoreQueueFromCookie();
  updateQueueBadge();
  restoreCurrentSongFromCookie();
  wireDesktopControls();
  prefetchQueueSongs();
  applyStoredThemeEarly();
  Promise.resolve(loadThemes()).then(() => {
    initSettings();
    const accent = safeGetStorage(ACCENT_STORAGE_KEY, null);
    if (accent) applyAccentColor(accent);
  });
  dom.songSearchInput.placeholder = state.searchPlaceholder;
  restoreSavedSignIn();
}

// ---- page-wide handlers ----

function appendToErrorLog(text) {
  let strip = byId('_errlog');
  if (!strip) {
    strip = document.createElement('div');
    strip.id = '_errlog';
    Object.assign(strip.style, {
      position: 'fixed',
      top: '0',
      left: '0',
      width: '100%',
      boxSizing: 'border-box',
      zIndex: '99999',
      background: '#000',
      color: '#f44',
      font: '12px monospace',
      padding: '8px',
      maxHeight: '200px',
      overflowY: 'auto',
      whiteSpace: 'pre-wrap',
    });
    document.body.appendChild(strip);
  }
  strip.appendChild(document.createTextNode(`${text}\n`));
}

function wirePageHandlers() {
  // Broken artwork falls back to the application icon on the accent colour.
  // The icon itself failing must not start an endless loop.
  document.addEventListener(
    'error',
    (event) => {
      const image = event.target;
      if (!(image instanceof HTMLImageElement)) return;
      if (image.getAttribute('src') === 'icon.png') return;
      image.src = 'icon.png';
      image.style.backgroundColor = 'var(--accent)';
    },
    true,
  );

  // A failure nobody caught (a click's action that throws, a background step)
  // shows in the strip; so does a promise that fails with nobody waiting for it,
  // which is how an asynchronous click action fails.
  window.addEventListener('error', (event) => {
    appendToErrorLog(event.message || event.error?.message || String(event));
  });
  window.addEventListener('unhandledrejection', (event) => {
    const reason = event.reason;
    appendToErrorLog(`Unhandled failure: ${reason?.message || String(reason)}`);
  });

  setInterval(() => {
    if (document.visibilityState === 'visible') prefetchQueueSongs();
  }, queuePrefetchIntervalMs);
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'visible') prefetchQueueSongs();
  });

  window.addEventListener('pagehide', () => {
    persistCurrentSongState();
    persistQueueState();
    persistPlaybackContext(); // a result list writes it only once the page is idle
  });
}

function wireConnectivity() {
  window.addEventListener('online', () => processDownloadQueue());
  refreshDownloadedIds();
  byId('netIndicator').style.display = navigator.onLine === false ? 'inline-flex' : 'none';
}

// ---- start-up, in order ----

setupMediaActionsWithRetry();
publishContainerHooks();
wireAudioElement();
wireControls();
wireRouter();
wireRail();
wireSearchField();
wireAccountDialog();
wireAccountSettings();
initContextMenu();
initPlaylistContextMenu();
initRailCollapse();
fillAppDownloads();
wireDownloadNotices();
initSwipeGestures();
initLongPressGestures();
restoreAtStart();
wirePageHandlers();
startDonationGoal();

function whenDocumentReady() {
  setupMediaActionsWithRetry();
  wireVolume();
  wireConnectivity();
  wireContainerPlayback();
  wireDeckActions();
  initAccessibility();
  // A song restored from the last run is shown with its like state too.
  if (state.currentSongId) refreshLikedSongs();
}
if (document.readyState === 'loading')
  document.addEventListener('DOMContentLoaded', whenDocumentReady);
else whenDocumentReady();

if (document.readyState === 'complete') checkForUpdate();
else window.addEventListener('load', () => checkForUpdate(), { once: true });
