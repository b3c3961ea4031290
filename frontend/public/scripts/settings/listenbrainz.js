// The ListenBrainz connection of the signed-in user: save, replace or remove
// the user token, and what the catalogue says about it (forwarding, refused by
// the service, listens waiting). The token goes from its masked field straight
// into the request and the field is emptied once it is saved; the catalogue
// only ever tells its last few characters back.
import { state } from '../state.js';
import { byId } from '../utils/dom.js';
import { accountFetch, jsonRequest } from '../auth/session.js';
import { refusalMessage } from './account-replies.js';
import { pendingListens } from '../player/listens.js';

const LISTENBRAINZ_PATH = '/api/listenbrainz';
const DEFAULT_SERVER = 'https://api.listenbrainz.org';

function showError(text) {
  const line = byId('listenBrainzError');
  if (line) line.textContent = text;
}

function waitingText(count) {
  return count === 1 ? '1 listen waits to be sent.' : `${count} listens wait to be sent.`;
}

// What the status line says for the catalogue's record.
export function listenBrainzStatusText(status) {
  if (!status?.connected) return 'Not connected: your listens stay on this catalogue.';
  const token = status.tokenEnd ? ` (the token ending in ${status.tokenEnd})` : '';
  const queued = Number(status.queued) || 0;
  if (status.refused) {
    const why = String(status.refusal || 'ListenBrainz refused the token').replace(/[.\s]+$/, '');
    return `${why}. Save a new token${queued ? `; ${waitingText(queued).toLowerCase()}` : '.'}`;
  }
  const server = status.server && status.server !== DEFAULT_SERVER ? ` at ${status.server}` : '';
  const waiting = queued ? ` ${waitingText(queued)}` : '';
  return `Forwarding your listens to ListenBrainz${server}${token}.${waiting}`;
}

function showStatus(status) {
  const line = byId('listenBrainzStatus');
  if (line) {
    line.textContent = listenBrainzStatusText(status);
    line.classList.toggle('settings-error', Boolean(status?.refused));
  }
  const connected = Boolean(status?.connected);
  const save = byId('saveListenBrainzBtn');
  if (save) save.textContent = connected ? 'Replace token' : 'Save token';
  const remove = byId('removeListenBrainzBtn');
  if (remove) remove.hidden = !connected;
}

// Listens heard here that the catalogue has not had yet (see ../player/listens.js).
export function showPendingListens() {
  const note = byId('pendingListensNote');
  if (!note) return;
  const count = pendingListens().filter((entry) => entry.user === state.currentUser).length;
  note.hidden = count === 0;
  note.textContent = count
    ? `${count === 1 ? '1 listen' : `${count} listens`} heard on this device will reach the catalogue when it can be reached.`
    : '';
}

async function readStatus(reply, fallback) {
  if (!reply.ok) {
    showError(await refusalMessage(reply, fallback));
    return false;
  }
  showStatus(await reply.json());
  return true;
}

export async function loadListenBrainzStatus() {
  const user = state.currentUser;
  if (!user) return false;
  showPendingListens();
  try {
    const reply = await accountFetch(LISTENBRAINZ_PATH, {}, { askToLogIn: false });
    if (state.currentUser !== user) return false;
    return await readStatus(reply, 'Could not read the ListenBrainz connection');
  } catch {
    showError('Could not read the ListenBrainz connection');
    return false;
  }
}

async function saveToken(event) {
  event.preventDefault();
  const field = byId('listenBrainzToken');
  const token = String(field?.value ?? '').trim();
  showError('');
  if (!token) {
    showError('Paste your ListenBrainz user token first');
    return;
  }
  try {
    const reply = await accountFetch(LISTENBRAINZ_PATH, jsonRequest('PUT', { token }));
    if (await readStatus(reply, 'Could not save the token')) field.value = '';
  } catch {
    showError('Could not save the token');
  }
}

async function removeToken() {
  showError('');
  try {
    const reply = await accountFetch(LISTENBRAINZ_PATH, { method: 'DELETE' });
    await readStatus(reply, 'Could not remove the token');
  } catch {
    showError('Could not remove the token');
  }
}

export function forgetListenBrainzForm() {
  const field = byId('listenBrainzToken');
  if (field) field.value = '';
  showError('');
  showStatus(null);
}

export function wireListenBrainz() {
  byId('listenBrainzForm')?.addEventListener('submit', saveToken);
  byId('removeListenBrainzBtn')?.addEventListener('click', removeToken);
}
