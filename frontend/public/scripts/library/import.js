// Importing playlists into the library. A linked playlist (an address pasted
// into the import dialog) is read by the catalogue, its tracks are looked up,
// and a checklist in the results grid lets the user choose what becomes a new
// server playlist. A playlist file (chosen or dropped on the dialog) is read
// here, looked up with progress in the dialog itself, which reports what was
// found and what was not before it creates the playlist.
import { state } from '../state.js';
import { byId, dom, makeElement, makeIcon, resultsGrid } from '../utils/dom.js';
import { flashToast } from '../ui/toast.js';
import { beginViewLoad, pushNavHistory, setViewTitle, showHomeView } from '../ui/navigation.js';
import { createPlaylist } from './playlist-actions.js';
import { loadPlaylists } from './playlist-ui.js';
import { postPlaylistSong, songCountLabel } from './playlist-data.js';
import { checkPlaylistFileSize, readPlaylistFile } from './playlist-files.js';
import {
  IMPORT_SEARCH_LANES,
  mapInLanes,
  matchFileEntries,
  matchSourceTrack,
} from './import-match.js';
import { asText } from '../utils/values.js';

// The catalogue answers at once, but a stalled connection must not leave the
// import screen waiting for ever.
export const PLAYLIST_FETCH_TIMEOUT_MS = 30000;
const LONGEST_PLAYLIST_NAME = 100;
export const STILL_ADDING =
  'Songs are still being added to the new playlist. Import the next file once they are in.';

function setSectionLabel(label) {
  if (dom.sectionLabel) dom.sectionLabel.textContent = label;
}

function showGridLine(message, className = 'results-grid') {
  const grid = resultsGrid();
  grid.className = className;
  const line = makeElement('p', 'dim-message', message);
  grid.replaceChildren(line);
  return line;
}

const isAbort = (error) => error?.name === 'AbortError';

// "Imported: " and the first selected title, with " & N more" for the others.
export function importedPlaylistName(selected) {
  const first = `Imported: ${asText(selected[0]?.spotifyName)}`;
  return selected.length > 1 ? `${first} & ${selected.length - 1} more` : first;
}

// The failure message of a refused playlist request: the body's `error`, or a fixed text.
export function playlistFetchError(body) {
  try {
    const parsed = JSON.parse(body);
    if (parsed && typeof parsed.error === 'string' && parsed.error) return parsed.error;
  } catch {
    // not JSON
  }
  return 'Failed to fetch playlist';
}

async function fetchLinkedPlaylist(address) {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), PLAYLIST_FETCH_TIMEOUT_MS);
  try {
    const reply = await fetch(`/api/spotifyinfo/playlist?url=${encodeURIComponent(address)}`, {
      signal: controller.signal,
    });
    if (!reply.ok) throw new Error(playlistFetchError(await reply.text()));
    return await reply.json();
  } catch (error) {
    if (isAbort(error)) throw new Error('The catalogue did not answer in time', { cause: error });
    throw error;
  } finally {
    clearTimeout(timer);
  }
}

// ---- a linked playlist ----

export async function processImportPlaylist(address) {
  pushNavHistory();
  const isCurrent = beginViewLoad();
  showHomeView(); // also takes away a back button that another view added to the header
  setViewTitle('Import Playlist');
  setSectionLabel('Fetching playlist info...');
  showGridLine('Fetching playlist from Spotify...');
  const searches = new AbortController();
  try {
    const body = await fetchLinkedPlaylist(asText(address).trim());
    if (!isCurrent()) return;
    const tracks = Array.isArray(body?.tracks) ? body.tracks : [];
    if (tracks.length === 0) {
      setSectionLabel('');
      showGridLine('No tracks found in this playlist.');
      return;
    }
    setSectionLabel(`Searching ${tracks.length} tracks...`);
    showGridLine('Searching for matching tracks in library...');
    const progress = makeElement('p', 'dim-message import-progress-line', `0 / ${tracks.length}`);
    resultsGrid().append(progress);
    const results = await mapInLanes(
      tracks,
      IMPORT_SEARCH_LANES,
      (track) => matchSourceTrack(track, { signal: searches.signal }),
      {
        signal: searches.signal,
        onProgress: (done, total) => {
          // Leaving the import screen stops the searches still to come.
          if (!isCurrent()) searches.abort();
          progress.textContent = `${done} / ${total}`;
        },
      },
    );
    if (!isCurrent()) return;
    renderImportChecklist(results);
  } catch (error) {
    if (!isCurrent()) return;
    setSectionLabel('');
    showGridLine(`Error: ${asText(error?.message)}`);
  }
}

function checklistRow(result, index, onChange) {
  const wrap = makeElement('div', 'list-item-wrap');
  const row = makeElement('div', 'list-item import-row');
  const box = makeElement('input', 'import-check');
  box.type = 'checkbox';
  box.dataset.index = String(index);
  box.checked = result.matched;
  box.disabled = !result.matched;
  box.setAttribute('aria-label', `Import ${result.spotifyName}`);
  box.addEventListener('change', onChange);
  const thumb = makeElement('img', 'list-thumb');
  thumb.loading = 'lazy';
  thumb.alt = '';
  thumb.src = asText(result.thumb);
  const info = makeElement('div', 'list-info');
  info.append(
    makeElement('div', 'list-title', result.spotifyName),
    makeElement('div', 'list-channel', result.spotifyArtists),
  );
  const status = makeElement(
    'div',
    result.matched ? 'import-status found' : 'import-status missing',
  );
  status.append(
    makeIcon(result.matched ? 'check' : 'x'),
    makeElement('span', '', result.matched ? 'Found' : 'Not found'),
  );
  row.append(box, thumb, info, status);
  row.addEventListener('click', (event) => {
    if (event.target === box || box.disabled) return;
    box.checked = !box.checked;
    box.dispatchEvent(new Event('change'));
  });
  wrap.append(row);
  return wrap;
}

export function renderImportChecklist(results) {
  setViewTitle('Import Playlist');
  const found = results.filter((result) => result.matched).length;
  setSectionLabel(`${found}/${results.length} tracks found`);
  const grid = resultsGrid();
  grid.className = 'list-grid';
  grid.replaceChildren();
  const bar = makeElement('div', 'import-action-bar');
  bar.style.gridColumn = '1 / -1';
  const hint = makeElement('div', 'import-hint');
  hint.append(
    makeIcon('info'),
    makeElement('span', '', "Uncheck any songs you don't want to import"),
  );
  const button = makeElement('button', 'import-selected-btn');
  button.id = 'importSelectedBtn';
  button.type = 'button';
  const label = makeElement('span', '', `Import Selected (${found})`);
  button.append(makeIcon('download'), label);
  bar.append(hint, button);
  grid.append(bar);
  const checkedIndexes = () =>
    [...grid.querySelectorAll('.import-check')]
      .filter((box) => box.checked)
      .map((box) => Number(box.dataset.index));
  const relabel = () => {
    label.textContent = `Import Selected (${checkedIndexes().length})`;
  };
  results.forEach((result, index) => grid.append(checklistRow(result, index, relabel)));
  button.addEventListener('click', async () => {
    button.disabled = true; // one playlist per press, even for a slow import
    try {
      await confirmImportPlaylist(results, checkedIndexes());
    } finally {
      button.disabled = false;
    }
  });
}

export async function confirmImportPlaylist(results, checkedIndexes) {
  const selected = [...checkedIndexes]
    .sort((a, b) => a - b)
    .map((index) => results[index])
    .filter((result) => result?.matched && result.videoId);
  if (selected.length === 0) {
    flashToast('No tracks selected');
    return;
  }
  const name = importedPlaylistName(selected);
  try {
    const created = await createPlaylist(name);
    if (!created || created.id === undefined) throw new Error('Failed to create playlist');
    // One after another, so the playlist keeps the source order; a refused song is skipped.
    for (const result of selected) {
      try {
        await postPlaylistSong(created.id, {
          videoId: result.videoId,
          title: result.title,
          thumb: result.thumb,
          channel: result.artist,
        });
      } catch {
        // skipped
      }
    }
    flashToast(`Imported ${selected.length} songs to "${name}"`);
    setViewTitle('Library');
    setSectionLabel('Your Playlists');
    await loadPlaylists(true);
  } catch (error) {
    flashToast(`Failed to import: ${asText(error?.message)}`, 'error');
  }
}

// ---- a playlist file, in the dialog ----

let fileRun = null; // the AbortController of the file being read, looked up or added
let addingSongs = false;

function filePanel() {
  return byId('importFileStatus');
}

function cancelFileRun() {
  fileRun?.abort();
  fileRun = null;
}

function showFileMessage(message, kind = 'error') {
  const panel = filePanel();
  if (!panel) return;
  panel.replaceChildren(
    makeElement(
      'p',
      kind === 'error' ? 'auth-error import-file-error' : 'import-file-note',
      message,
    ),
  );
  byId('importFileArea')?.style.removeProperty('display');
}

// Empties the file part of the dialog; called whenever the dialog opens.
export function resetImportFiles() {
  cancelFileRun();
  const input = byId('importPlFile');
  if (input) input.value = '';
  filePanel()?.replaceChildren();
  byId('importFileArea')?.style.removeProperty('display');
}

function showFileProgress(message, done, total) {
  const panel = filePanel();
  if (!panel) return;
  byId('importFileArea').style.display = 'none';
  let line = panel.querySelector('.import-progress-text');
  if (!line) {
    line = makeElement('p', 'import-progress-text');
    line.setAttribute('role', 'status');
    const bar = makeElement('div', 'import-progress-bar');
    bar.append(makeElement('div', 'import-progress-fill'));
    const cancel = makeElement('button', 'modal-btn secondary import-cancel-btn', 'Cancel');
    cancel.type = 'button';
    cancel.id = 'importFileCancel';
    cancel.addEventListener('click', () => fileRun?.abort()); // whichever run is going on now
    panel.replaceChildren(line, bar, cancel);
  }
  line.textContent = total ? `${message} ${done} / ${total}` : message;
  panel.querySelector('.import-progress-fill').style.width = total
    ? `${Math.round((done / total) * 100)}%`
    : '0%';
}

function entryLabel(entry) {
  const title = entry.title || 'Unknown title';
  return entry.artist ? `${entry.artist} \u2013 ${title}` : title;
}

// Found songs once each, in file order.
export function uniqueSongs(matches) {
  const seen = new Set();
  return matches.filter((song) => song && !seen.has(song.videoId) && seen.add(song.videoId));
}

function showFileReport(playlist, matches) {
  const panel = filePanel();
  const found = matches.filter(Boolean).length;
  const total = playlist.entries.length;
  const songs = uniqueSongs(matches);
  byId('importFileArea')?.style.removeProperty('display');
  const summary = makeElement(
    'p',
    'import-file-summary',
    `Found ${found} of ${total} songs in "${playlist.title}".`,
  );
  summary.id = 'importFileSummary';
  summary.setAttribute('role', 'status');
  const nodes = [summary];
  const missing = playlist.entries.filter((entry, index) => !matches[index]);
  if (missing.length > 0) {
    nodes.push(makeElement('p', 'import-missing-heading', `Not found (${missing.length}):`));
    const list = makeElement('ul', 'import-missing-list');
    list.id = 'importFileMissing';
    for (const entry of missing) list.append(makeElement('li', '', entryLabel(entry)));
    nodes.push(list);
  }
  if (songs.length > 0) {
    const name = makeElement('input', 'modal-input');
    name.type = 'text';
    name.id = 'importFileName';
    name.maxLength = LONGEST_PLAYLIST_NAME;
    name.value = playlist.title.slice(0, LONGEST_PLAYLIST_NAME);
    name.setAttribute('aria-label', 'Playlist name');
    const create = makeElement(
      'button',
      'modal-btn',
      `Create Playlist (${songCountLabel(songs.length)})`,
    );
    create.type = 'button';
    create.id = 'importFileCreate';
    const start = () => {
      const chosen = name.value.trim() || playlist.title.slice(0, LONGEST_PLAYLIST_NAME);
      if (chosen) addFileSongs(chosen, songs);
    };
    create.addEventListener('click', start);
    name.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter') return;
      event.preventDefault();
      start();
    });
    const caption = makeElement('label', 'modal-label', 'New playlist');
    caption.htmlFor = name.id;
    nodes.push(caption, name, create);
  }
  panel.replaceChildren(...nodes);
}

export async function importPlaylistFile(file) {
  if (addingSongs) {
    // The playlist being filled finishes first (the dialog closes on it, so a file cannot wait).
    flashToast(STILL_ADDING);
    return;
  }
  cancelFileRun();
  const controller = new AbortController();
  fileRun = controller;
  const mine = () => fileRun === controller;
  let playlist;
  try {
    // A file far too large is refused before it is read into memory.
    checkPlaylistFileSize(file.size);
    showFileProgress('Reading the file...', 0, 0);
    playlist = readPlaylistFile(file.name, new Uint8Array(await file.arrayBuffer()));
  } catch (error) {
    if (mine()) showFileMessage(asText(error?.message) || 'This file could not be read.');
    return;
  }
  if (!mine()) return;
  showFileProgress('Looking up songs...', 0, 0);
  try {
    const matches = await matchFileEntries(playlist.entries, {
      signal: controller.signal,
      onProgress: (done, total) => {
        if (mine()) showFileProgress('Looking up songs...', done, total);
      },
    });
    if (!mine()) return;
    fileRun = null;
    showFileReport(playlist, matches);
  } catch (error) {
    if (!mine()) return;
    fileRun = null;
    showFileMessage(
      isAbort(error) ? 'Import cancelled.' : `Error: ${asText(error?.message)}`,
      isAbort(error) ? 'note' : 'error',
    );
  }
}

async function addFileSongs(name, songs) {
  cancelFileRun();
  const controller = new AbortController();
  fileRun = controller;
  addingSongs = true;
  try {
    await addSongsToNewPlaylist(name, songs, controller);
  } finally {
    addingSongs = false;
  }
}

async function addSongsToNewPlaylist(name, songs, controller) {
  showFileProgress('Adding songs...', 0, songs.length);
  let playlist;
  try {
    playlist = await createPlaylist(name);
  } catch {
    playlist = undefined;
  }
  if (!playlist || playlist.id === undefined) {
    if (fileRun !== controller) return;
    fileRun = null;
    showFileMessage('Failed to create playlist');
    return;
  }
  let added = 0;
  for (const [index, song] of songs.entries()) {
    if (controller.signal.aborted) break;
    try {
      const reply = await postPlaylistSong(playlist.id, song);
      if (reply.status === 401) break; // signed out meanwhile: nothing more can be added
      if (reply.ok) added += 1;
    } catch {
      // skipped
    }
    if (fileRun === controller) showFileProgress('Adding songs...', index + 1, songs.length);
  }
  if (fileRun === controller) fileRun = null;
  byId('importPlaylistModal').style.display = 'none';
  flashToast(
    added === songs.length
      ? `Imported ${added} songs to "${name}"`
      : `Import stopped: ${added} of ${songs.length} songs added to "${name}"`,
  );
  if (!state.currentUser) return;
  setViewTitle('Library');
  setSectionLabel('Your Playlists');
  await loadPlaylists(true);
}

function wireImportFiles() {
  const dialog = byId('importPlaylistModal');
  const input = byId('importPlFile');
  if (!dialog || !input) return;
  byId('importPlFileBtn')?.addEventListener('click', () => input.click());
  input.addEventListener('change', () => {
    const file = input.files?.[0];
    if (file) importPlaylistFile(file);
    input.value = ''; // choosing the same file again reads it again
  });
  const box = dialog.querySelector('.modal') ?? dialog;
  const carriesFiles = (event) => [...(event.dataTransfer?.types ?? [])].includes('Files');
  box.addEventListener('dragover', (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = 'copy';
    box.classList.add('drag-over');
  });
  box.addEventListener('dragleave', (event) => {
    if (!box.contains(event.relatedTarget)) box.classList.remove('drag-over');
  });
  box.addEventListener('drop', (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    box.classList.remove('drag-over');
    const files = [...(event.dataTransfer.files ?? [])];
    if (files.length === 0) return;
    if (files.length > 1) {
      showFileMessage('Drop one playlist file at a time.');
      return;
    }
    importPlaylistFile(files[0]);
  });
  // Closing the dialog stops a file that is still being looked up or added.
  byId('importPlClose')?.addEventListener('click', cancelFileRun);
  dialog.addEventListener('click', (event) => {
    if (event.target === dialog) cancelFileRun();
  });
}

wireImportFiles();

// ---- the import dialog ----

function showImportDialog(shown) {
  const dialog = byId('importPlaylistModal');
  if (dialog) dialog.style.display = shown ? 'flex' : 'none';
}

function openImportDialog() {
  showImportDialog(true);
  byId('importPlUrl').value = '';
  byId('importPlError').textContent = '';
  resetImportFiles();
}

function submitImport() {
  const address = byId('importPlUrl').value.trim();
  if (!address) return;
  showImportDialog(false);
  processImportPlaylist(address);
}

// The library draws its Import button with each view; the button's clicks reach the document.
document.addEventListener('click', (event) => {
  if (event.target.closest?.('#importPlOpenBtn')) openImportDialog();
});
byId('importPlBtn')?.addEventListener('click', submitImport);
byId('importPlUrl')?.addEventListener('keydown', (event) => {
  if (event.key !== 'Enter') return;
  event.preventDefault();
  submitImport();
});
