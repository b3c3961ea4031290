// Accounts in jsdom: log-in and sign-up replies and their messages, the form's
// own checks, the account button, log out (which ends the server session), a
// session the server ended, the remembered name, and followed artists.
import { test, describe, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { installPlayerPage, settle } from '../test-support/player-env.mjs';

const { window, document } = installPlayerPage();
const { state } = await import('../public/scripts/state.js');
const auth = await import('../public/scripts/auth/auth.js');
const { accountFetch } = await import('../public/scripts/auth/session.js');

const $ = (id) => document.getElementById(id);
auth.wireAccountDialog();

let requests;
// Answers by "METHOD path" (query left out); anything else is a 404 with an empty body.
function serve(routes) {
  requests = [];
  globalThis.fetch = async (address, init = {}) => {
    const method = init.method || 'GET';
    requests.push({ method, path: String(address), body: init.body ?? null });
    const route = routes[`${method} ${String(address).split('?')[0]}`];
    if (!route) return new Response('', { status: 404 });
    const [status, body] = route;
    return new Response(body, { status });
  };
}

beforeEach(() => {
  state.currentUser = null;
  state.followedArtists = [];
  localStorage.clear();
  $('authModal').style.display = 'none';
  $('navLibrary').style.display = '';
  for (const id of ['loginError', 'signupError']) $(id).textContent = '';
  serve({});
});

describe('log-in and sign-up replies', () => {
  test('each reply ends in the right message or user', async () => {
    const cases = [
      [500, '', { error: 'server error' }],
      [502, 'Bad Gateway', { error: 'Bad Gateway' }],
      [401, '{"error":"Invalid username or password"}', { error: 'Invalid username or password' }],
      [401, '{"message":"x"}', { error: 'login failed' }],
      [200, 'welcome', { error: 'welcome' }],
      [200, '{"success":true}', { error: '{"success":true}' }],
      [200, '{"username":"Mira"}', { username: 'Mira' }],
    ];
    for (const [status, body, expected] of cases) {
      assert.deepEqual(
        await auth.readAuthReply(new Response(body, { status }), 'login failed'),
        expected,
        `${status} ${body}`,
      );
    }
  });

  test('a successful log-in adopts the server form of the name and shows its initial as text', async () => {
    serve({ 'POST /api/login': [200, '{"username":"<mira"}'] });
    $('authModal').style.display = 'flex';
    $('loginUser').value = '<MIRA';
    $('loginPass').value = 'secret password';
    $('loginForm').dispatchEvent(new window.Event('submit', { cancelable: true }));
    await settle();
    assert.equal(state.currentUser, '<mira');
    assert.equal(localStorage.getItem('orvel_user'), '<mira');
    assert.equal($('profileBtn').textContent, '<');
    assert.equal($('profileBtn').children.length, 0);
    assert.ok($('profileBtn').classList.contains('logged-in'));
    assert.equal($('authModal').style.display, 'none');
    assert.deepEqual(JSON.parse(requests[0].body), {
      username: '<MIRA',
      password: 'secret password',
    });
    // The password is nowhere but in that one request.
    const stored = [...localStorage.data.values()].join('\n');
    assert.ok(stored.includes('<mira'));
    assert.ok(!stored.includes('secret password'));
    assert.ok(!document.cookie.includes('secret'));
  });

  test('a refused log-in leaves the dialog open with the message and the typed values', async () => {
    serve({
      'POST /api/login': [429, '{"error":"Too many failed log-ins; try again in 30 seconds"}'],
    });
    $('authModal').style.display = 'flex';
    $('loginUser').value = 'mira';
    $('loginPass').value = 'wrong';
    await auth.loginUser('mira', 'wrong');
    assert.equal($('loginError').textContent, 'Too many failed log-ins; try again in 30 seconds');
    assert.equal($('authModal').style.display, 'flex');
    assert.equal($('loginPass').value, 'wrong');
    assert.equal(state.currentUser, null);
  });

  test('sign-up checks the length first, then the confirmation, and sends nothing on either', async () => {
    const cases = [
      ['1234567', '1234567', 'Password must be at least 8 characters'],
      ['1234567', 'different', 'Password must be at least 8 characters'],
      ['12345678', '12345679', 'Passwords do not match'],
    ];
    for (const [password, confirmation, message] of cases) {
      $('signupPassConfirm').value = confirmation;
      await auth.signupUser('mira', password);
      assert.equal($('signupError').textContent, message);
    }
    assert.equal(requests.length, 0);
    serve({ 'POST /api/register': [400, '{}'] });
    $('signupPassConfirm').value = '12345678';
    await auth.signupUser('mira', '12345678');
    assert.equal(requests.length, 1);
    assert.equal($('signupError').textContent, 'signup failed');
  });
});

describe('signed in and out', () => {
  test('log out forgets the user, hides the library, shows home and ends the server session', async () => {
    auth.setLoggedInUser('mira');
    state.likedSongsPlaylistId = 7;
    state.followedArtists = ['Nova'];
    serve({ 'POST /api/logout': [200, '{"success":true}'] });
    auth.logout();
    await settle();
    assert.equal(state.currentUser, null);
    assert.equal(localStorage.getItem('orvel_user'), null);
    assert.equal($('navLibrary').style.display, 'none');
    assert.equal($('viewTitle').textContent, 'Explore');
    assert.ok($('profileBtn').querySelector('.icon-mask.icon-user'));
    assert.ok(!$('profileBtn').classList.contains('logged-in'));
    assert.deepEqual(
      requests.map((r) => `${r.method} ${r.path}`).filter((r) => r.includes('logout')),
      ['POST /api/logout'],
    );
    assert.equal(
      state.likedSongsPlaylistId,
      null,
      "the next user must not reach this user's liked songs",
    );
    assert.deepEqual(state.followedArtists, []);
  });

  test('a 401 for the signed-in user signs the page out with a toast and asks to log in', async () => {
    auth.setLoggedInUser('mira');
    serve({ 'GET /playlists': [401, '{"error":"Not logged in"}'] });
    const reply = await accountFetch('/playlists?username=mira');
    assert.equal(reply.status, 401);
    assert.equal(state.currentUser, null);
    assert.equal(localStorage.getItem('orvel_user'), null);
    assert.equal($('toast').textContent, auth.SESSION_ENDED_MESSAGE);
    assert.equal($('authModal').style.display, 'flex');
    // A background load signs out without opening the dialog.
    $('authModal').style.display = 'none';
    auth.setLoggedInUser('mira');
    await accountFetch('/playlists', {}, { askToLogIn: false });
    assert.equal(state.currentUser, null);
    assert.equal($('authModal').style.display, 'none');
  });

  test('a remembered name is shown at once and dropped when its session is dead', async () => {
    localStorage.setItem('orvel_user', 'mira');
    serve({ 'GET /playlists': [401, '{"error":"Not logged in"}'] });
    auth.restoreSavedSignIn();
    assert.equal(state.currentUser, 'mira');
    assert.equal($('profileBtn').textContent, 'M');
    await settle();
    assert.equal(state.currentUser, null);
    assert.equal($('profileBtn').textContent, '');
    assert.ok(
      !requests.some((r) => r.path === '/api/login'),
      'no log-in is attempted without a password',
    );
  });

  test('the account button opens the dialog signed out and offers log out signed in', () => {
    $('profileBtn').click();
    assert.equal($('authModal').style.display, 'flex');
    $('authModalClose').click();
    auth.setLoggedInUser('mira');
    $('profileBtn').click();
    assert.equal($('confirmModal').style.display, 'flex');
    assert.deepEqual(
      [$('confirmTitle').textContent, $('confirmMessage').textContent, $('confirmOk').textContent],
      ['Log out?', 'Logged in as mira', 'Log out'],
    );
    $('confirmCancel').click();
    assert.equal($('confirmModal').style.display, 'none');
    assert.equal(state.currentUser, 'mira');
    assert.equal($('authModal').style.display, 'none');
  });

  test('tabs switch the forms and clear both message lines', () => {
    $('loginError').textContent = 'old';
    document.querySelector('.auth-tab[data-tab="signup"]').click();
    assert.equal($('signupForm').style.display, '');
    assert.equal($('loginForm').style.display, 'none');
    assert.equal($('loginError').textContent, '');
    assert.deepEqual(
      [...document.querySelectorAll('.auth-tab.active')].map((t) => t.dataset.tab),
      ['signup'],
    );
    document.querySelector('.auth-tab[data-tab="login"]').click();
  });
});

describe('followed artists', () => {
  test('loads the list, keeps it on failure, and matches names ignoring case and blanks', async () => {
    auth.setLoggedInUser('mira');
    serve({ 'GET /artists/followed': [200, '{"artists":["Nova Lane","Kite Harbor"]}'] });
    await auth.loadFollowedArtists();
    assert.deepEqual(state.followedArtists, ['Nova Lane', 'Kite Harbor']);
    serve({});
    await auth.loadFollowedArtists();
    assert.deepEqual(state.followedArtists, ['Nova Lane', 'Kite Harbor']);
    const cases = [
      ['  nova lane ', true],
      ['KITE HARBOR', true],
      ['Nova', false],
      ['', false],
      [undefined, false],
    ];
    for (const [name, expected] of cases)
      assert.equal(auth.isFollowingArtist(name), expected, String(name));
  });
});
