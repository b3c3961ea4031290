// Accounts: the account dialog (log in, sign up), the account button, the
// remembered user name, log out, and the artists the user follows.
//
// The password is only ever read from its field and sent in the body of the
// log-in or sign-up request: it is never stored, logged or shown. The catalogue
// keeps the session in an HttpOnly cookie; the page keeps only the user name.
import { state } from '../state.js';
import { byId } from '../utils/dom.js';
import { escapeHtml } from '../utils/helpers.js';
import { safeGetStorage, safeRemoveStorage, safeSetStorage } from '../utils/storage.js';
import { flashToast } from '../ui/toast.js';
import { askToConfirm } from '../ui/confirm-dialog.js';
import { accountFetch, jsonRequest, onSessionExpired } from './session.js';
import { forgetOfflineSongs, loadOfflineSongs } from '../library/offline.js';
import { forgetPlaylists } from '../library/playlist-data.js';

export const USER_STORAGE_KEY = 'orvel_user';
export const MIN_PASSWORD_LENGTH = 8;
export const SESSION_ENDED_MESSAGE = 'You have been logged out. Please log in again.';

export function showAuthModal() {
  const modal = byId('authModal');
  if (modal) modal.style.display = 'flex';
}

export function hideAuthModal() {
  const modal = byId('authModal');
  if (modal) modal.style.display = 'none';
}

const ACCOUNT_FORM_FIELDS = [
  'loginUser',
  'loginPass',
  'signupUser',
  'signupPass',
  'signupPassConfirm',
];

// Whatever was typed into the dialog goes once the account changes hands: a
// name and password left in the fields would sign the next person into it.
// The page only ever empties these fields, it never fills them.
function clearAccountForms() {
  for (const id of ACCOUNT_FORM_FIELDS) {
    const field = /** @type {HTMLInputElement | null} */ (byId(id));
    if (field) field.value = '';
  }
  for (const id of ['loginError', 'signupError']) {
    const line = byId(id);
    if (line) line.textContent = '';
  }
}

// What one user's session leaves in memory: none of it may reach the next user.
function forgetUserData() {
  setFollowedArtists([]);
  forgetOfflineSongs();
  forgetPlaylists();
}

function showAccountButtonFor(name) {
  const button = byId('profileBtn');
  if (!button) return;
  if (name) {
    button.innerHTML = escapeHtml(name.charAt(0).toUpperCase());
    button.classList.add('logged-in');
  } else {
    button.innerHTML = '<span class="icon-mask icon-user"></span>';
    button.classList.remove('logged-in');
  }
}

export function setLoggedInUser(name) {
  const user = String(name ?? '').trim();
  if (!user) return; // never sign in an empty or made-up user
  if (state.currentUser !== user) forgetUserData();
  state.currentUser = user;
  safeSetStorage(USER_STORAGE_KEY, user);
  showAccountButtonFor(user);
  const library = byId('navLibrary');
  if (library) library.style.display = '';
  clearAccountForms();
  hideAuthModal();
  loadOfflineSongs();
  loadFollowedArtists();
  window.dispatchEvent(new Event('accountchange'));
}

// Signs the page out without asking the server (the session is gone already,
// or the server is being told separately).
function signOutLocally() {
  state.currentUser = null;
  safeRemoveStorage(USER_STORAGE_KEY);
  forgetUserData();
  clearAccountForms();
  showAccountButtonFor(null);
  const library = byId('navLibrary');
  if (library) library.style.display = 'none';
  const title = byId('viewTitle');
  if (title) title.textContent = 'Explore';
  byId('navHome')?.click();
  window.dispatchEvent(new Event('accountchange'));
}

// Logs out here and ends the session on the server, so that the cookie is of
// no use afterwards. The page is signed out even when the server cannot be reached.
export function logout() {
  signOutLocally();
  fetch('/api/logout', { method: 'POST' }).catch((error) => {
    console.error('Failed to end the session on the server:', error.message);
  });
}

// A user-scoped request answered 401: the session expired or was ended elsewhere.
export function endExpiredSession({ askToLogIn = true } = {}) {
  if (!state.currentUser) return;
  signOutLocally();
  flashToast(SESSION_ENDED_MESSAGE, 'warning');
  if (askToLogIn) showAuthModal();
}

// The outcome of a log-in or sign-up reply: the account's name as the server
// writes it, or the message to show. `fallback` is used for a refusal without one.
export async function readAuthReply(reply, fallback) {
  const body = await reply.text();
  let parsed;
  try {
    parsed = JSON.parse(body);
  } catch {
    return { error: body || 'server error' };
  }
  if (!reply.ok) {
    const message =
      parsed && typeof parsed.error === 'string' && parsed.error ? parsed.error : fallback;
    return { error: message };
  }
  const name = parsed && typeof parsed.username === 'string' ? parsed.username.trim() : '';
  if (!name) return { error: body || fallback };
  return { username: name };
}

async function submitCredentials(path, username, password, fallback, messageLine) {
  try {
    const reply = await fetch(path, jsonRequest('POST', { username, password }));
    const outcome = await readAuthReply(reply, fallback);
    if (outcome.error !== undefined) {
      if (messageLine) messageLine.textContent = outcome.error;
      return;
    }
    setLoggedInUser(outcome.username);
  } catch (error) {
    if (messageLine) messageLine.textContent = error?.message || fallback;
  }
}

export async function loginUser(username, password) {
  const line = byId('loginError');
  if (line) line.textContent = '';
  await submitCredentials('/api/login', username, password, 'login failed', line);
}

// The sign-up form's own checks; the message to show, or '' when it may be sent.
export function signupProblem(password, confirmation) {
  if (String(password ?? '').length < MIN_PASSWORD_LENGTH)
    return 'Password must be at least 8 characters';
  if (password !== confirmation) return 'Passwords do not match';
  return '';
}

export async function signupUser(username, password) {
  const line = byId('signupError');
  if (line) line.textContent = '';
  const problem = signupProblem(password, byId('signupPassConfirm')?.value ?? password);
  if (problem) {
    if (line) line.textContent = problem;
    return;
  }
  await submitCredentials('/api/register', username, password, 'signup failed', line);
}

// ---- followed artists ----

function sameArtist(a, b) {
  return (
    String(a ?? '')
      .trim()
      .toLowerCase() ===
    String(b ?? '')
      .trim()
      .toLowerCase()
  );
}

export function isFollowingArtist(name) {
  if (!name || !String(name).trim()) return false;
  return (state.followedArtists || []).some((entry) => sameArtist(entry, name));
}

export async function loadFollowedArtists() {
  const user = state.currentUser;
  if (!user) return;
  try {
    const reply = await accountFetch(
      `/artists/followed?username=${encodeURIComponent(user)}`,
      {},
      { askToLogIn: false },
    );
    const body = await reply.json();
    if (state.currentUser !== user) return; // another user signed in meanwhile
    setFollowedArtists(Array.isArray(body?.artists) ? body.artists.map(String) : []);
  } catch (error) {
    console.error('Failed to load followed artists:', error);
  }
}

// ---- start-up ----

// Shows the remembered user as signed in at once, then asks the catalogue
// whether that user's session is still alive: a dead one signs the page out
// (with a toast) instead of leaving it signed in and silently empty.
export function restoreSavedSignIn() {
  const remembered = safeGetStorage(USER_STORAGE_KEY, '');
  if (!remembered || !remembered.trim()) return;
  setLoggedInUser(remembered);
  accountFetch(
    `/playlists?username=${encodeURIComponent(remembered.trim())}`,
    {},
    { askToLogIn: false },
  ).catch(() => {
    // unreachable catalogue: stay signed in, the next request will tell
  });
}

// ---- the dialog and the account button ----

function selectAuthTab(tab) {
  for (const button of document.querySelectorAll('.auth-tab')) {
    button.classList.toggle('active', button === tab);
  }
  const wanted = tab.dataset.tab;
  const login = byId('loginForm');
  const signup = byId('signupForm');
  if (login) login.style.display = wanted === 'login' ? '' : 'none';
  if (signup) signup.style.display = wanted === 'signup' ? '' : 'none';
  for (const id of ['loginError', 'signupError']) {
    const line = byId(id);
    if (line) line.textContent = '';
  }
}

export function wireAccountDialog() {
  byId('profileBtn')?.addEventListener('click', () => {
    if (!state.currentUser) {
      showAuthModal();
      return;
    }
    const user = state.currentUser;
    askToConfirm({
      title: 'Log out?',
      message: `Logged in as ${user}`,
      confirmLabel: 'Log out',
    }).then((yes) => {
      if (yes && state.currentUser === user) logout();
    });
  });
  byId('authModalClose')?.addEventListener('click', hideAuthModal);
  const modal = byId('authModal');
  modal?.addEventListener('click', (event) => {
    if (event.target === modal) hideAuthModal();
  });
  for (const tab of document.querySelectorAll('.auth-tab')) {
    tab.addEventListener('click', () => selectAuthTab(tab));
  }
  byId('loginForm')?.addEventListener('submit', (event) => {
    event.preventDefault();
    byId('loginPass')?.blur();
    loginUser(byId('loginUser').value, byId('loginPass').value);
  });
  byId('signupForm')?.addEventListener('submit', (event) => {
    event.preventDefault();
    signupUser(byId('signupUser').value, byId('signupPass').value);
  });
}

onSessionExpired((how) => endExpiredSession(how));

/** @param {string[]} artists the names the signed-in user follows */
export function setFollowedArtists(artists) {
  state.followedArtists = artists;
}
