// The action buttons of the player deck and their full-player twins: like (the
// user's "Liked Songs" playlist), add to playlist, download and cast. The queue
// and lyrics buttons are wired with the rest of the controls.
import { state } from '../state.js';
import { byId } from '../utils/dom.js';
import { asText, getOfflinePlugin } from '../utils/helpers.js';
import { flashToast } from '../ui/toast.js';
import { accountFetch, jsonRequest, withUserQuery } from '../auth/session.js';
import {
  ensureLikedSongsPlaylist,
  fetchPlaylistsReply,
  markSongLiked,
  playlistsOf,
  setLikedSongIds,
  storedSongBody,
} from '../library/playlist-data.js';
import { showPlaylistPicker } from '../library/playlist-picker.js';
import { showAuthModal } from '../auth/auth.js';
import { startOfflineDownload } from '../library/offline.js';

// The current song as a song record, or null when nothing is loaded.
export function currentSongRecord() {
  if (!state.currentSongId) return null;
  const artist = asText(state.currentArtist);
  return {
    videoId: state.currentSongId,
    title: asText(state.currentSongTitle),
    thumb: asText(state.currentThumb),
    artist,
    channel: artist,
  };
}

// ---- the liked-songs playlist ----

// Requests are made for the signed-in user: a 401 signs the page out (the
// account area's `accountFetch`), and the account area forgets the cached
// playlist id whenever the user changes.
async function createLikedSongsPlaylist(name) {
  const reply = await accountFetch(
    '/playlists',
    jsonRequest('POST', { name, username: state.currentUser ?? '' }),
  );
  if (!reply.ok) throw new Error(`status ${reply.status}`);
  return reply.json();
}

// The id of the user's "Liked Songs" playlist, made when there is none; null
// when it cannot be had. `askToLogIn`: an expired session opens the account dialog.
export async function ensureLikedSongsPlaylistId({ askToLogIn = true } = {}) {
  if (
    state.likedSongsPlaylistId !== null &&
    state.likedSongsPlaylistId !== undefined &&
    state.likedSongsPlaylistId !== ''
  ) {
    return state.likedSongsPlaylistId;
  }
  try {
    const reply = await fetchPlaylistsReply({ askToLogIn });
    const id = await ensureLikedSongsPlaylist(playlistsOf(reply), createLikedSongsPlaylist);
    return id ?? null;
  } catch (error) {
    console.error('Could not find the Liked Songs playlist:', error);
    return null;
  }
}

// ---- showing the like state ----

const likePairs = () => [
  [byId('likeBtn'), byId('likeIcon')],
  [byId('fpLikeBtn'), byId('fpLikeIcon')],
];

function setIconColour(liked) {
  for (const [, icon] of likePairs()) {
    if (icon) icon.style.backgroundColor = liked ? 'var(--accent)' : 'var(--text-secondary)';
  }
}

export function isCurrentSongLiked() {
  return Boolean(state.currentSongId) && state.likedSongIds.has(state.currentSongId);
}

export function showLikeState(liked = isCurrentSongLiked()) {
  for (const [button, icon] of likePairs()) {
    icon?.classList.toggle('icon-heart-fill', liked);
    icon?.classList.toggle('icon-heart', !liked);
    button?.classList.toggle('active', liked);
    button?.setAttribute('aria-pressed', liked ? 'true' : 'false');
  }
  setIconColour(liked);
}

// Reads the liked ids again (a new song, a new user) and shows the state.
export async function refreshLikedSongs() {
  if (!state.currentUser) {
    setLikedSongIds(new Set());
    showLikeState();
    return;
  }
  const id = await ensureLikedSongsPlaylistId({ askToLogIn: false });
  if (id === null) {
    setLikedSongIds(new Set());
  } else {
    try {
      const response = await accountFetch(
        withUserQuery(`/playlists/${encodeURIComponent(id)}`),
        {},
        { askToLogIn: false },
      );
      if (response.ok) {
        const reply = await response.json();
        const songs = Array.isArray(reply?.songs) ? reply.songs : [];
        setLikedSongIds(new Set(songs.map((song) => asText(song?.videoId)).filter(Boolean)));
      }
    } catch (error) {
      console.error('Could not read the Liked Songs playlist:', error);
    }
  }
  showLikeState();
}

// Like or unlike the current song. Each click acts on the state it found.
export async function toggleLike() {
  const song = currentSongRecord();
  if (!song) return;
  // Likes live in the account's own playlist: signed out, the way there is to sign in.
  if (!state.currentUser) {
    showAuthModal();
    return;
  }
  const liked = isCurrentSongLiked();
  const id = await ensureLikedSongsPlaylistId();
  if (id === null) {
    flashToast('Could not access Liked Songs playlist.', 'error');
    return;
  }
  const base = `/playlists/${encodeURIComponent(id)}/songs`;
  try {
    if (liked) {
      const response = await accountFetch(
        withUserQuery(`${base}/${encodeURIComponent(song.videoId)}`),
        { method: 'DELETE' },
      );
      if (!response.ok) throw new Error(`status ${response.status}`);
      markSongLiked(song.videoId, false);
      if (state.currentSongId === song.videoId) showLikeState(false);
      flashToast('Removed from Liked Songs');
    } else {
      const response = await accountFetch(base, jsonRequest('POST', storedSongBody(song)));
      if (!response.ok) throw new Error(`status ${response.status}`);
      markSongLiked(song.videoId, true);
      if (state.currentSongId === song.videoId) showLikeState(true);
      flashToast('Added to Liked Songs');
    }
  } catch (error) {
    console.error('Could not change the like:', error);
    flashToast(liked ? 'Failed to unlike song.' : 'Failed to like song.', 'error');
  }
}

// ---- add to playlist, download ----

export function addCurrentSongToPlaylist() {
  const song = currentSongRecord();
  if (song) showPlaylistPicker(song);
}

export async function downloadCurrentSong() {
  const song = currentSongRecord();
  if (!song) return;
  try {
    await startOfflineDownload(song);
  } catch (error) {
    console.error('Could not queue the download:', error);
    flashToast('Unable to queue this song for download.', 'error');
  }
}

// ---- cast ----

let castContextReady = false;

function castFramework() {
  const scope = globalThis;
  return scope.cast?.framework && scope.chrome?.cast
    ? { framework: scope.cast.framework, chromeCast: scope.chrome.cast }
    : null;
}

async function castFromContainer(song, mediaType) {
  const plugins = globalThis.Capacitor?.Plugins;
  const router = plugins?.MediaRouter;
  const files = getOfflinePlugin();
  if (!router || !files || typeof router.showRoutePicker !== 'function') return false;
  const route = await router.showRoutePicker();
  if (!route?.connected) return false;
  const local = await files.getLocalPath?.({ id: song.videoId });
  await router.startStreaming?.({
    path: local?.path ?? local,
    title: song.title,
    mimeType: mediaType,
  });
  flashToast('Streaming offline media via Mobile Router');
  return true;
}

async function castThroughBrowser(song, mediaType) {
  // The framework announces itself through __onGCastApiAvailable before it can be used.
  const found = castFramework();
  if (!found) return false;
  const { framework, chromeCast } = found;
  const context = framework.CastContext.getInstance();
  if (!castContextReady) {
    context.setOptions({
      receiverApplicationId: chromeCast.media.DEFAULT_MEDIA_RECEIVER_APP_ID,
      autoJoinPolicy: chromeCast.AutoJoinPolicy.ORIGIN_SCOPED,
    });
    castContextReady = true;
  }
  try {
    await context.requestSession();
  } catch {
    // refused or closed: no session below
  }
  const session = context.getCurrentSession();
  if (!session) {
    flashToast('Cast connection canceled or failed.');
    return true;
  }
  const media = new chromeCast.media.MediaInfo(
    `${window.location.origin}/stream?id=${encodeURIComponent(song.videoId)}`,
    mediaType,
  );
  media.streamType = chromeCast.media.StreamType.BUFFERED;
  await session.loadMedia(new chromeCast.media.LoadRequest(media));
  flashToast('Casting session started via Chrome');
  return true;
}

export async function castCurrentSong() {
  const song = currentSongRecord();
  if (!song) return;
  const mediaType = `audio/${state.audioFormat || 'mp3'}`;
  for (const attempt of [castFromContainer, castThroughBrowser]) {
    try {
      if (await attempt(song, mediaType)) return;
    } catch (error) {
      console.error('Casting failed:', error);
    }
  }
  flashToast('Casting is not available or supported.');
}

// ---- wiring ----

export function wireDeckActions() {
  /** @type {[string[], () => void][]} */
  const pairs = [
    [['addToPlaylistBtn', 'fpAddToPlaylistBtn'], addCurrentSongToPlaylist],
    [['downloadBtn', 'fpDownloadBtn'], downloadCurrentSong],
    [['castBtn', 'fpCastBtn'], castCurrentSong],
    [['likeBtn', 'fpLikeBtn'], toggleLike],
  ];
  for (const [ids, action] of pairs) {
    for (const id of ids) byId(id)?.addEventListener('click', () => action());
  }
  // The icons keep the colour of the like state whether or not the pointer is
  // over a like button: a liked song's heart stays in the accent colour.
  window.addEventListener('songchange', () => refreshLikedSongs());
  showLikeState();
}
