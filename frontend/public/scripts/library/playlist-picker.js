// The playlist picker: the one dialog through which a single track is added to
// one of the user's server playlists. Any area opens it with a song record:
//
//   showPlaylistPicker({ videoId, title, thumb, channel });
//
// It lists the user's playlists fresh from the catalogue each time it opens.
import { state } from '../state.js';
import { byId, makeElement, makeIcon } from '../utils/dom.js';
import { flashToast } from '../ui/toast.js';
import { accountFetch, jsonRequest } from '../auth/session.js';
import { fetchPlaylistsReply, playlistsOf, storedSongBody } from './playlist-data.js';
import { showAuthModal } from '../auth/auth.js';

export const PICKER_EMPTY_TEXT = 'No playlists yet. Create one first.';
export const PICKER_ERROR_TEXT = 'Error loading playlists.';

// Only the reply to the latest opening fills the list.
let pickerOpening = 0;

function pickerMessage(text) {
  return makeElement('p', 'playlist-picker-empty', text);
}

export function hidePlaylistPicker() {
  const modal = byId('playlistPickerModal');
  if (modal) modal.style.display = 'none';
}

// Appends the picker's song to `playlist`; the picker closes on success and
// stays open after a failure, so that another playlist can be tried.
export async function addPickerSongTo(playlist) {
  const song = state.pickerSong;
  if (!song) return;
  try {
    const reply = await accountFetch(
      `/playlists/${playlist.id}/songs`,
      jsonRequest('POST', storedSongBody(song)),
    );
    await reply.json();
    if (!reply.ok) throw new Error(`status ${reply.status}`);
    hidePlaylistPicker();
    flashToast(`Added to ${playlist.name ?? ''}`);
  } catch {
    flashToast('Failed to add song', 'error');
  }
}

function pickerItem(playlist) {
  const button = makeElement('button', 'playlist-picker-item');
  button.type = 'button';
  button.append(makeIcon('list'), makeElement('span', 'playlist-picker-name', playlist.name ?? ''));
  button.addEventListener('click', () => addPickerSongTo(playlist));
  return button;
}

// Fills the list from a playlists reply (null when it could not be read).
export function fillPickerList(list, reply) {
  list.replaceChildren();
  if (!reply) {
    list.append(pickerMessage(PICKER_ERROR_TEXT));
    return;
  }
  const playlists = playlistsOf(reply);
  if (playlists.length === 0) {
    list.append(pickerMessage(PICKER_EMPTY_TEXT));
    return;
  }
  for (const playlist of playlists) list.append(pickerItem(playlist));
}

export async function showPlaylistPicker(song) {
  if (!song || !song.videoId) return;
  // Playlists belong to an account: signed out, the account dialog opens instead.
  if (!state.currentUser) {
    showAuthModal();
    return;
  }
  state.pickerSong = song;
  const list = byId('playlistPickerList');
  const modal = byId('playlistPickerModal');
  if (!list || !modal) return;
  list.replaceChildren();
  pickerOpening += 1;
  const opening = pickerOpening;
  // Above any dialog already open (the add-songs dialog stays beneath).
  modal.parentNode?.appendChild(modal);
  modal.style.display = 'flex';
  let reply;
  try {
    reply = await fetchPlaylistsReply();
  } catch {
    reply = null;
  }
  if (opening !== pickerOpening) return;
  fillPickerList(list, reply);
}

export function addSongToPlaylistPicker(videoId, title, thumb) {
  return showPlaylistPicker({ videoId, title, thumb, channel: '' });
}

function wirePicker() {
  const modal = byId('playlistPickerModal');
  byId('playlistPickerClose')?.addEventListener('click', hidePlaylistPicker);
  modal?.addEventListener('click', (event) => {
    if (event.target === modal) hidePlaylistPicker();
  });
}

wirePicker();
