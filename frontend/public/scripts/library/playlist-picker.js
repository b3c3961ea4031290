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
import {
  fetchPlaylistsReply,
  playlistsOf,
  postNewPlaylist,
  storedSongBody,
} from './playlist-data.js';
import { showAuthModal } from '../auth/auth.js';

export const PICKER_EMPTY_TEXT = 'No playlists yet. Create one to add this song to.';
export const PICKER_ERROR_TEXT = 'Error loading playlists.';

// Only the reply to the latest opening fills the list.
let pickerOpening = 0;
// Told of each playlist that the song of this opening was added to (the view that
// opened the picker may show that playlist).
let pickerOnAdded = null;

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
    const body = await reply.json();
    if (!reply.ok) throw new Error(`status ${reply.status}`);
    hidePlaylistPicker();
    // The catalogue keeps a track once per playlist and answers whether it added it.
    if (body?.added === false) {
      flashToast(`Already in ${playlist.name ?? ''}`);
      return;
    }
    flashToast(`Added to ${playlist.name ?? ''}`);
    pickerOnAdded?.(playlist);
  } catch {
    flashToast('Failed to add song', 'error');
  }
}

// A user without playlists names one in the picker; the song goes into it.
function createInPicker(list) {
  const form = makeElement('form', 'playlist-picker-create');
  const name = makeElement('input', 'modal-input playlist-picker-create-name');
  name.id = 'playlistPickerNewName';
  name.type = 'text';
  name.maxLength = 100;
  name.placeholder = 'Playlist name';
  name.setAttribute('aria-label', 'New playlist name');
  const create = makeElement('button', 'modal-btn playlist-picker-create-btn', 'Create and add');
  create.type = 'submit';
  form.append(name, create);
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const chosen = name.value.trim();
    if (!chosen) {
      name.focus();
      return;
    }
    create.disabled = true;
    let created;
    try {
      created = await postNewPlaylist(chosen);
    } catch {
      created = undefined;
    }
    create.disabled = false;
    if (!created || created.id === undefined) {
      flashToast('Failed to create playlist.', 'error');
      return;
    }
    // The new playlist replaces the empty state, in case the add fails and the
    // user tries again.
    list.replaceChildren(pickerItem(created));
    await addPickerSongTo(created);
  });
  setTimeout(() => name.focus(), 0);
  return form;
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
    list.append(pickerMessage(PICKER_EMPTY_TEXT), createInPicker(list));
    return;
  }
  for (const playlist of playlists) list.append(pickerItem(playlist));
}

// `onAdded(playlist)` runs after the song has been added to `playlist`.
export async function showPlaylistPicker(song, { onAdded = null } = {}) {
  if (!song || !song.videoId) return;
  // Playlists belong to an account: signed out, the account dialog opens instead.
  if (!state.currentUser) {
    showAuthModal();
    return;
  }
  state.pickerSong = song;
  pickerOnAdded = onAdded;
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
