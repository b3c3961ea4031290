// What the user does with a server playlist: create one (and the liked-songs
// playlist a page needs), play from one, take a song off one, delete one.
import { byId } from '../utils/dom.js';
import { asText } from '../utils/helpers.js';
import { flashToast } from '../ui/toast.js';
import { askToConfirm } from '../ui/confirm-dialog.js';
import { playSong } from '../player/audio-core.js';
import {
  rebuildSearchPlaybackQueue,
  setCurrentIndex,
  setCurrentList,
  syncSearchPlaybackIndexBySongId,
} from '../queue/queue-manager.js';
import { highlightActive } from '../ui/navigation.js';
import { accountFetch } from '../auth/session.js';
import { ensureLikedSongsPlaylist, postNewPlaylist } from './playlist-data.js';

// Creates a playlist for the signed-in user. Answers its record, or nothing when
// the catalogue refused; a network failure goes to the caller. The library view
// draws itself again where the user created it (./playlist-ui.js).
export async function createPlaylist(name) {
  const created = await postNewPlaylist(name);
  if (!created) flashToast('Failed to create playlist.', 'error');
  return created;
}

export async function ensureLikedSongs(playlists) {
  try {
    await ensureLikedSongsPlaylist(playlists, (name) => createPlaylist(name));
  } catch {
    // the caller's view goes on without it
  }
}

export function playFromPlaylist(list, song, playlistId) {
  if (!song) return;
  setCurrentList(list);
  rebuildSearchPlaybackQueue(list, { type: 'playlist', id: playlistId });
  syncSearchPlaybackIndexBySongId(song.videoId);
  setCurrentIndex(list.indexOf(song));
  playSong(song.videoId, song.title, song.thumb, song.channel, '', song.duration);
  highlightActive();
}

// Takes a song off a playlist; true when the catalogue did.
export async function removeSongFromPlaylist(playlistId, videoId) {
  try {
    const reply = await accountFetch(
      `/playlists/${playlistId}/songs/${encodeURIComponent(videoId)}`,
      { method: 'DELETE' },
    );
    if (!reply.ok) throw new Error(`status ${reply.status}`);
  } catch {
    flashToast('Failed to remove song.', 'error');
    return false;
  }
  return true;
}

export async function deletePlaylist(playlist) {
  const yes = await askToConfirm({
    title: `Delete "${asText(playlist.name)}"?`,
    message: 'The playlist goes for good; this cannot be undone.',
    confirmLabel: 'Delete',
    danger: true,
  });
  if (!yes) return;
  try {
    const reply = await accountFetch(`/playlists/${playlist.id}`, {
      method: 'DELETE',
    });
    await reply.json();
    if (!reply.ok) throw new Error(`status ${reply.status}`);
  } catch {
    flashToast('Failed to delete playlist.', 'error');
    return;
  }
  byId('navLibrary')?.click();
}
