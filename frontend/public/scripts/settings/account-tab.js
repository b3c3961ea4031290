// The settings' Account tab: the account's connections, "Apps and devices"
// (API keys) and ListenBrainz. Signed out, the tab says an account is needed
// and offers the log-in. What it shows is read from the catalogue each time
// the tab opens and whenever the account changes, so a key made once is not
// shown again after the user leaves the tab.
import { state } from '../state.js';
import { byId } from '../utils/dom.js';
import { showAuthModal } from '../auth/auth.js';
import { hideNewKey, loadApiKeys, wireApiKeys } from './api-keys.js';
import {
  forgetListenBrainzForm,
  loadListenBrainzStatus,
  wireListenBrainz,
} from './listenbrainz.js';

function clearAccountSettings() {
  hideNewKey();
  byId('apiKeyList')?.replaceChildren();
  const error = byId('apiKeyError');
  if (error) error.textContent = '';
  const name = byId('apiKeyName');
  if (name) name.value = '';
  forgetListenBrainzForm();
}

function showWhoIsSignedIn() {
  const user = state.currentUser;
  const signedIn = byId('accountSettingsSignedIn');
  const signedOut = byId('accountSettingsSignedOut');
  if (signedIn) signedIn.hidden = !user;
  if (signedOut) signedOut.hidden = Boolean(user);
  const shownUser = byId('apiKeyUser');
  if (shownUser) shownUser.textContent = user ?? '';
}

// Shows the tab for whoever is signed in now, read afresh.
export function refreshAccountSettings() {
  clearAccountSettings();
  showWhoIsSignedIn();
  if (!state.currentUser) return;
  loadApiKeys();
  loadListenBrainzStatus();
}

function accountTabShown() {
  const view = byId('settingsContent');
  return Boolean(
    view &&
    view.style.display !== 'none' &&
    view.querySelector('.settings-tab-content.active[data-settings-content="account"]'),
  );
}

export function wireAccountSettings() {
  wireApiKeys();
  wireListenBrainz();
  byId('accountSettingsLogIn')?.addEventListener('click', () => showAuthModal());
  byId('settingsTabs')?.addEventListener('click', (event) => {
    if (event.target.closest?.('[data-settings-tab="account"]')) refreshAccountSettings();
  });
  // Coming back to the settings (from the rail or through Back) reads the tab again.
  const view = byId('settingsContent');
  if (view && typeof MutationObserver === 'function') {
    let wasShown = accountTabShown();
    new MutationObserver(() => {
      const shown = accountTabShown();
      if (shown && !wasShown) refreshAccountSettings();
      wasShown = shown;
    }).observe(view, { attributes: true, attributeFilter: ['style'] });
  }
  // Nothing of the previous account stays on screen for the next one.
  window.addEventListener('accountchange', () => {
    if (accountTabShown()) refreshAccountSettings();
    else {
      clearAccountSettings();
      showWhoIsSignedIn();
    }
  });
  showWhoIsSignedIn();
}
