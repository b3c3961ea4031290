// The playlist view's two dialogs: editing a playlist (name, description,
// picture) and adding songs to it from a search.
import { state } from '../state.js';
import { byId, makeElement, makeIcon } from '../utils/dom.js';
import { asText, thumbnailAddress } from '../utils/helpers.js';
import { flashToast } from '../ui/toast.js';
import { accountFetch, jsonRequest } from '../auth/session.js';
import { showPlaylistPicker } from './playlist-picker.js';
import { playlistChange } from './playlist-data.js';

const ADD_SONG_SEARCH_DELAY_MS = 300;

// The edit dialog keeps the image it shows in this attribute; an empty value
// after "Remove" clears the playlist's picture.
const EDIT_IMAGE_ATTRIBUTE = 'imageData';
const EDIT_IMAGE_PIXELS = 96;
const MAX_IMAGE_TEXT = 4096;

function showEditImage(address) {
  const preview = byId('editPlImagePreview');
  const remove = byId('editPlRemoveImage');
  if (!preview) return;
  preview.replaceChildren();
  preview.dataset[EDIT_IMAGE_ATTRIBUTE] = address;
  if (address) {
    const picture = makeElement('img');
    picture.src = address;
    picture.alt = '';
    preview.append(picture);
  } else {
    preview.append(makeIcon('music'));
  }
  if (remove) remove.style.display = address ? '' : 'none';
}

let editedPlaylist = null;
/** @type {(id: any) => unknown} */
let afterSave = () => undefined;

// Opens the edit dialog for `playlist`; `onSaved(id)` runs once the catalogue has
// answered a save (the view draws the playlist again).
export function openEditDialog(playlist, onSaved) {
  editedPlaylist = playlist;
  afterSave = onSaved;
  byId('editPlName').value = asText(playlist.name);
  byId('editPlDescription').value = asText(playlist.description);
  byId('editPlImageInput').value = '';
  showEditImage(asText(playlist.image));
  byId('editPlaylistModal').style.display = 'flex';
}

function closeEditDialog() {
  byId('editPlaylistModal').style.display = 'none';
}

async function saveEditedPlaylist() {
  const name = byId('editPlName').value.trim();
  if (!name) return;
  const id = state.currentPlaylistId;
  const shown = editedPlaylist && editedPlaylist.id === id ? editedPlaylist : null;
  const change = playlistChange(
    shown,
    name,
    byId('editPlDescription').value.trim(),
    byId('editPlImagePreview')?.dataset[EDIT_IMAGE_ATTRIBUTE] ?? asText(shown?.image),
  );
  closeEditDialog();
  try {
    const reply = await accountFetch(`/playlists/${id}`, jsonRequest('PUT', change));
    if (!reply.ok) flashToast('Failed to update playlist.', 'error');
  } catch {
    flashToast('Failed to update playlist.', 'error');
    return;
  }
  await afterSave(id);
}

// A chosen picture is scaled down to a small square JPEG, which the catalogue
// keeps with the playlist as a data address.
function readChosenImage(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onerror = () => reject(reader.error);
    reader.onload = () => {
      const picture = new Image();
      picture.onerror = () => reject(new Error('not an image'));
      picture.onload = () => {
        const canvas = document.createElement('canvas');
        canvas.width = EDIT_IMAGE_PIXELS;
        canvas.height = EDIT_IMAGE_PIXELS;
        const side = Math.min(picture.width, picture.height);
        canvas
          .getContext('2d')
          .drawImage(
            picture,
            (picture.width - side) / 2,
            (picture.height - side) / 2,
            side,
            side,
            0,
            0,
            EDIT_IMAGE_PIXELS,
            EDIT_IMAGE_PIXELS,
          );
        for (const quality of [0.8, 0.6, 0.4]) {
          const address = canvas.toDataURL('image/jpeg', quality);
          if (address.length <= MAX_IMAGE_TEXT) return resolve(address);
        }
        reject(new Error('image too detailed'));
      };
      picture.src = /** @type {string} */ (reader.result); // a data: address
    };
    reader.readAsDataURL(file);
  });
}

// ---- the add-songs dialog ----

/** @type {(playlist: any) => unknown} */
let afterAdd = () => undefined;

// Opens the add-songs dialog; `onAdded(playlist)` runs after each song it added.
export function openAddSongsDialog(onAdded) {
  afterAdd = onAdded;
  byId('addSongSearchInput').value = '';
  byId('addSongResults').replaceChildren();
  byId('addSongEmpty').style.display = '';
  byId('addSongModal').style.display = 'flex';
  setTimeout(() => byId('addSongSearchInput').focus(), 100);
}

function addSongRow(track) {
  const song = {
    videoId: asText(track.id).trim(),
    title: asText(track.name),
    thumb: asText(track.album_pic),
    channel: asText(track.artist),
    duration: asText(track.duration_formatted),
  };
  const row = makeElement('div', 'add-song-row');
  const picture = makeElement('img');
  picture.width = 40;
  picture.height = 40;
  picture.alt = '';
  picture.src = thumbnailAddress(song.thumb);
  const info = makeElement('div', 'add-song-info');
  info.append(
    makeElement('div', 'add-song-title', song.title),
    makeElement('div', 'add-song-artist', song.channel),
  );
  const add = makeElement('button', 'modal-btn add-song-add', 'Add');
  add.type = 'button';
  add.addEventListener('click', () =>
    showPlaylistPicker(song, { onAdded: (playlist) => afterAdd(playlist) }),
  );
  row.append(picture, info, add);
  return row;
}

let addSongTimer = 0;

async function searchSongsToAdd(query) {
  try {
    const reply = await fetch(`/api/search?q=${encodeURIComponent(query)}`);
    const body = await reply.json();
    if (!reply.ok) return;
    const tracks = (Array.isArray(body?.tracks) ? body.tracks : []).filter((track) =>
      asText(track?.id).trim(),
    );
    byId('addSongEmpty').style.display = 'none';
    byId('addSongResults').replaceChildren(...tracks.map(addSongRow));
  } catch {
    // the previous results stay
  }
}

export function setupAddSongSearch() {
  const field = byId('addSongSearchInput');
  field?.addEventListener('input', () => {
    clearTimeout(addSongTimer);
    const query = field.value.trim();
    if (!query) {
      byId('addSongResults').replaceChildren();
      byId('addSongEmpty').style.display = '';
      return;
    }
    addSongTimer = setTimeout(() => searchSongsToAdd(query), ADD_SONG_SEARCH_DELAY_MS);
  });
}

function wireEditDialog() {
  byId('editPlBtn')?.addEventListener('click', saveEditedPlaylist);
  byId('editPlName')?.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      saveEditedPlaylist();
    }
  });
  byId('editPlRemoveImage')?.addEventListener('click', () => showEditImage(''));
  byId('editPlChooseImage')?.addEventListener('click', () => byId('editPlImageInput')?.click());
  byId('editPlImageInput')?.addEventListener('change', async (event) => {
    const file = event.target.files?.[0];
    if (!file) return;
    try {
      showEditImage(await readChosenImage(file));
    } catch {
      flashToast('Could not use this image.', 'error');
    }
  });
}

setupAddSongSearch();
wireEditDialog();
