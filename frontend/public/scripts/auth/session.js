// Requests made for the signed-in user. The catalogue acts for the user of the
// session cookie that log-in set; when it answers 401 the session has expired
// or was ended elsewhere, and the page must stop looking signed in. The account
// module provides `endExpiredSession`, which does that.
import { state } from '../state.js';

// A user-scoped path: `path` with the `username` query key when someone is signed in.
export function withUserQuery(path) {
  if (!state.currentUser) return path;
  const joiner = path.includes('?') ? '&' : '?';
  return `${path}${joiner}username=${encodeURIComponent(state.currentUser)}`;
}

// Request options for a JSON body.
export function jsonRequest(method, body) {
  return {
    method,
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  };
}

// The server no longer knows the signed-in user ("sessionexpired", raised by
// accountFetch); the account area (./auth.js) signs the page out.
/** @param {(how: { askToLogIn: boolean }) => void} listener */
export function onSessionExpired(listener) {
  window.addEventListener('sessionexpired', (event) => listener(event.detail));
}

// fetch() for a user-scoped path. A 401 for the user who sent it signs the page
// out; `askToLogIn` opens the account dialog too (false for background loads).
// The reply is handed back either way, so callers keep their own failure paths.
export async function accountFetch(path, init = {}, { askToLogIn = true } = {}) {
  const sender = state.currentUser;
  const reply = await fetch(path, init);
  if (reply.status === 401 && sender && state.currentUser === sender) {
    window.dispatchEvent(new CustomEvent('sessionexpired', { detail: { askToLogIn } }));
  }
  return reply;
}
