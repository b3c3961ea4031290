// "Apps and devices": the signed-in user's API keys for Subsonic apps. A new
// key is shown once, in the page only, until the user is done with it or the
// list is drawn again; it is never written to storage or the console, and the
// catalogue keeps only its digest, so nothing can show it again. Revoking asks
// first, in the key's own row.
import { state } from '../state.js';
import { byId } from '../utils/dom.js';
import { flashToast } from '../ui/toast.js';
import { accountFetch, jsonRequest } from '../auth/session.js';
import { formatSeconds, refusalMessage } from './account-replies.js';

const KEYS_PATH = '/api/apikeys';

function showKeyError(text) {
  const line = byId('apiKeyError');
  if (line) line.textContent = text;
}

// ---- the key shown once ----

export function hideNewKey() {
  const panel = byId('newApiKey');
  if (!panel) return;
  panel.hidden = true;
  byId('newApiKeyValue').textContent = '';
  byId('newApiKeyName').textContent = '';
}

function showNewKey(name, key) {
  byId('newApiKeyName').textContent = name;
  byId('newApiKeyValue').textContent = key;
  byId('newApiKey').hidden = false;
  byId('copyApiKeyBtn')?.focus();
}

async function copyNewKey() {
  const key = byId('newApiKeyValue')?.textContent ?? '';
  if (!key) return;
  try {
    await navigator.clipboard.writeText(key);
    flashToast('Key copied');
  } catch {
    // No clipboard here: select the key so that the keyboard can copy it.
    const selection = window.getSelection();
    selection?.selectAllChildren(byId('newApiKeyValue'));
    flashToast('Could not copy: the key is selected, copy it with Ctrl+C', 'warning');
  }
}

// ---- the list ----

function keyDetails(key) {
  const created = formatSeconds(key.createdAt);
  const used = formatSeconds(key.lastUsedAt);
  return `Created ${created || 'at an unknown time'} \u00b7 ${used ? `Last used ${used}` : 'Never used'}`;
}

function keyRow(key) {
  const row = document.createElement('li');
  row.className = 'api-key-row';
  row.dataset.keyId = String(key.id);
  const text = document.createElement('span');
  text.className = 'api-key-text';
  const name = document.createElement('span');
  name.className = 'api-key-name';
  name.textContent = String(key.name ?? '');
  const details = document.createElement('span');
  details.className = 'settings-hint';
  details.textContent = keyDetails(key);
  text.append(name, details);
  const actions = document.createElement('span');
  actions.className = 'settings-row';
  const revoke = document.createElement('button');
  revoke.type = 'button';
  revoke.className = 'settings-btn small danger api-key-revoke';
  revoke.textContent = 'Revoke';
  revoke.setAttribute('aria-label', `Revoke the key for ${name.textContent}`);
  revoke.addEventListener('click', () => askToRevoke(key, actions, revoke));
  actions.append(revoke);
  row.append(text, actions);
  return row;
}

// The row's own confirmation: Revoke goes ahead; Cancel or Escape puts the
// first button back and the focus on it.
function askToRevoke(key, actions, revokeButton) {
  const question = document.createElement('span');
  question.className = 'settings-hint';
  question.textContent = 'Apps using this key stop working.';
  const confirm = document.createElement('button');
  confirm.type = 'button';
  confirm.className = 'settings-btn small danger api-key-confirm';
  confirm.textContent = 'Revoke key';
  const cancel = document.createElement('button');
  cancel.type = 'button';
  cancel.className = 'settings-btn small api-key-cancel';
  cancel.textContent = 'Cancel';
  const putBack = () => {
    actions.replaceChildren(revokeButton);
    revokeButton.focus();
  };
  cancel.addEventListener('click', putBack);
  actions.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && actions.contains(cancel)) putBack();
  });
  confirm.addEventListener('click', async () => {
    confirm.disabled = true;
    if (!(await revokeKey(key))) putBack();
  });
  actions.replaceChildren(question, confirm, cancel);
  cancel.focus();
}

function drawKeys(keys) {
  const list = byId('apiKeyList');
  if (!list) return;
  if (keys.length === 0) {
    const empty = document.createElement('li');
    empty.className = 'settings-hint api-key-empty';
    empty.textContent = 'No keys yet.';
    list.replaceChildren(empty);
    return;
  }
  list.replaceChildren(...keys.map(keyRow));
}

// Draws the signed-in user's keys again; answers whether it could.
export async function loadApiKeys() {
  const user = state.currentUser;
  if (!user) return false;
  try {
    const reply = await accountFetch(KEYS_PATH, {}, { askToLogIn: false });
    if (state.currentUser !== user) return false;
    if (!reply.ok) {
      showKeyError(await refusalMessage(reply, 'Could not load your keys'));
      return false;
    }
    const body = await reply.json();
    drawKeys(Array.isArray(body?.keys) ? body.keys : []);
    return true;
  } catch {
    showKeyError('Could not load your keys');
    return false;
  }
}

async function createKey(event) {
  event.preventDefault();
  const field = byId('apiKeyName');
  const name = String(field?.value ?? '').trim();
  showKeyError('');
  if (!name) {
    showKeyError('Name the app or device the key is for');
    return;
  }
  hideNewKey();
  try {
    const reply = await accountFetch(KEYS_PATH, jsonRequest('POST', { name }));
    if (reply.status !== 201) {
      showKeyError(await refusalMessage(reply, 'Could not create the key'));
      return;
    }
    const made = await reply.json();
    field.value = '';
    await loadApiKeys();
    showNewKey(String(made.name ?? name), String(made.key ?? ''));
  } catch {
    showKeyError('Could not create the key');
  }
}

async function revokeKey(key) {
  showKeyError('');
  try {
    const reply = await accountFetch(`${KEYS_PATH}/${encodeURIComponent(key.id)}`, {
      method: 'DELETE',
    });
    // Gone already (revoked from another window): the list catches up either way.
    if (!reply.ok && reply.status !== 404) {
      showKeyError(await refusalMessage(reply, 'Could not revoke the key'));
      return false;
    }
    flashToast(`Key for ${key.name} revoked`);
    await loadApiKeys();
    return true;
  } catch {
    showKeyError('Could not revoke the key');
    return false;
  }
}

export function wireApiKeys() {
  byId('apiKeyForm')?.addEventListener('submit', createKey);
  byId('copyApiKeyBtn')?.addEventListener('click', copyNewKey);
  byId('dismissApiKeyBtn')?.addEventListener('click', hideNewKey);
}
