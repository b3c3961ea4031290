// Accounts and server playlists in Chromium, through orvel-headless in front of
// orvel-catalogue with the small demo library: signing up, out and in again;
// a playlist made, filled from search through the picker, trimmed, played in
// order, renamed and deleted; the Liked Songs playlist; two users side by side;
// a session ended on the server; the library's four tabs.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { signUpInPage, usePlayerStack } from '../support/player-stack.mjs';
import { launchBrowser } from '../support/browser.mjs';

const stack = usePlayerStack({ hostEnv: () => ({ ORVEL_LOG_REQUESTS: '1' }) });
const PASSWORD = 'pass-Word-1234';
let userNumber = 0;
const newUserName = () => `user${process.pid % 10000}_${Date.now() % 100000}_${++userNumber}`;

const wired = (page) =>
  page.waitForFunction(
    () => document.getElementById('songSearch').placeholder === 'Search songs, artists...',
  );
const shown = (page, id) => page.$eval(`#${id}`, (element) => element.style.display === 'flex');
const text = (page, selector) => page.$eval(selector, (element) => element.textContent);

// The page asks in its own dialog; the browser's confirmation box never opens.
async function answerConfirm(page, title, key = 'Enter') {
  await page.waitForFunction(
    (t) =>
      document.getElementById('confirmModal').style.display === 'flex' &&
      document.getElementById('confirmTitle').textContent === t,
    title,
  );
  await page.keyboard.press(key);
  await page.waitForFunction(
    () => document.getElementById('confirmModal').style.display === 'none',
  );
}

async function freshPage(browser = stack.browser) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  page.on('dialog', (dialog) => {
    errors.push(`browser dialog: ${dialog.message()}`);
    dialog.dismiss();
  });
  await page.goto(stack.host.url, { waitUntil: 'load' });
  await wired(page);
  return { page, errors };
}

const signUp = (page, name) => signUpInPage(page, name, PASSWORD);

async function logIn(page, name) {
  await page.click('#profileBtn');
  await page.click('.auth-tab[data-tab="login"]');
  await page.fill('#loginUser', name);
  await page.fill('#loginPass', PASSWORD);
  await page.click('#loginForm .auth-submit');
  await page.waitForFunction((n) => localStorage.getItem('orvel_user') === n, name);
}

async function openLibrary(page) {
  await page.click('#navLibrary');
  await page.waitForSelector(
    '#resultsGrid .tabs-container .search-tab.active[data-tab="playlists"]',
  );
  await page.waitForSelector('#createPlOpenBtn');
}

async function createPlaylist(page, name) {
  await openLibrary(page);
  await page.click('#createPlOpenBtn');
  await page.fill('#createPlName', name);
  await page.press('#createPlName', 'Enter');
  await page.waitForFunction(
    (n) =>
      [...document.querySelectorAll('#resultsGrid .song-card h3')].some((h) => h.textContent === n),
    name,
  );
}

async function openPlaylistCard(page, name) {
  await page.locator('#resultsGrid .song-card', { hasText: name }).first().click();
  await page.waitForFunction(
    (n) => document.querySelector('.album-spotify-title')?.textContent === n,
    name,
  );
}

const playlistRowIds = (page) =>
  page.$$eval('.discog-tracks .list-item', (rows) => rows.map((row) => row.dataset.videoId));

// Through the playlist's add-songs dialog: search, "Add", pick the playlist.
async function addFromSearch(page, query, index, playlistName, toast = `Added to ${playlistName}`) {
  await page.click('.album-spotify-add-songs');
  await page.fill('#addSongSearchInput', query);
  await page.waitForFunction(
    () => document.querySelectorAll('#addSongResults .add-song-row').length > 0,
  );
  const title = await page.$$eval(
    '#addSongResults .add-song-title',
    (titles, i) => titles[i].textContent,
    index,
  );
  await page.locator('#addSongResults .add-song-add').nth(index).click();
  await page
    .locator('#playlistPickerList .playlist-picker-item', { hasText: playlistName })
    .first()
    .click();
  await page.waitForFunction((t) => document.getElementById('toast')?.textContent === t, toast);
  assert.equal(await shown(page, 'addSongModal'), true, 'the add-songs dialog stays open beneath');
  await page.click('#addSongModalClose');
  return title;
}

async function sessionCookie(page) {
  return (await page.context().cookies(stack.host.url)).find(
    (cookie) => cookie.name === 'orvel_session',
  );
}

describe('accounts', () => {
  test('sign up, log out (the session ends on the server), log in again; the password is kept nowhere', async () => {
    const { page, errors } = await freshPage();
    const name = newUserName();
    await signUp(page, name);
    assert.equal(await text(page, '#profileBtn'), name[0].toUpperCase());
    const cookie = await sessionCookie(page);
    assert.ok(cookie && cookie.httpOnly, 'the session lives in an HttpOnly cookie');

    await page.click('#profileBtn');
    await answerConfirm(page, 'Log out?');
    await page.waitForFunction(() => localStorage.getItem('orvel_user') === null);
    assert.equal(await page.$eval('#navLibrary', (element) => element.style.display), 'none');
    // The old cookie no longer opens the account.
    const stale = await fetch(`${stack.host.url}playlists`, {
      headers: { Cookie: `orvel_session=${cookie.value}` },
    });
    assert.equal(stale.status, 401);

    await logIn(page, name);
    const stored = await page.evaluate(() => JSON.stringify({ ...localStorage }) + document.cookie);
    assert.ok(!stored.includes(PASSWORD));
    assert.ok(
      !(stack.host.process.output.stdout + stack.host.process.output.stderr).includes(PASSWORD),
    );
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("log out asks in the page's own dialog: Escape, Cancel and a click beside it keep the account, focus goes back; Enter logs out", async () => {
    const { page, errors } = await freshPage();
    const name = newUserName();
    await signUp(page, name);
    const signedIn = () => page.evaluate(() => localStorage.getItem('orvel_user'));
    const focusedId = () => page.evaluate(() => document.activeElement?.id);
    const dialogShown = () =>
      page.waitForFunction(() => document.getElementById('confirmModal').style.display === 'flex');
    const dialogGone = () =>
      page.waitForFunction(() => document.getElementById('confirmModal').style.display === 'none');

    await page.click('#profileBtn');
    await dialogShown();
    assert.deepEqual(
      [await text(page, '#confirmTitle'), await text(page, '#confirmMessage')],
      ['Log out?', `Logged in as ${name}`],
    );
    await page.waitForFunction(() => document.activeElement?.id === 'confirmOk');
    const declines = [
      ['Escape', () => page.keyboard.press('Escape')],
      ['Cancel', () => page.click('#confirmCancel')],
      ['a click beside the dialog', () => page.mouse.click(5, 5)],
    ];
    for (const [how, decline] of declines) {
      if (how !== 'Escape') {
        await page.click('#profileBtn');
        await dialogShown();
      }
      await decline();
      await dialogGone();
      assert.equal(await signedIn(), name, `${how} keeps the account`);
      await page
        .waitForFunction(() => document.activeElement?.id === 'profileBtn')
        .catch(async () => assert.fail(`${how}: the focus is on #${await focusedId()}`));
    }
    assert.equal(await focusedId(), 'profileBtn');
    await page.keyboard.press('Enter'); // the account button, from the keyboard
    await dialogShown();
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => localStorage.getItem('orvel_user') === null);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('a wrong password shows the server message in the dialog', async () => {
    const { page } = await freshPage();
    const name = newUserName();
    await signUp(page, name);
    await page.click('#profileBtn');
    await answerConfirm(page, 'Log out?');
    await page.click('#profileBtn');
    await page.click('.auth-tab[data-tab="login"]');
    await page.fill('#loginUser', name);
    await page.fill('#loginPass', 'not the password');
    await page.click('#loginForm .auth-submit');
    await page.waitForFunction(() => document.getElementById('loginError').textContent !== '');
    assert.equal(await text(page, '#loginError'), 'Invalid username or password');
    assert.equal(await shown(page, 'authModal'), true);
    await page.close();
  });
});

describe('playlists', () => {
  test('create, fill from search through the picker, remove one, play in order, rename, delete', async () => {
    const { page, errors } = await freshPage();
    await signUp(page, newUserName());
    await createPlaylist(page, 'Road Trip');
    // The first drawing made the Liked Songs playlist; the next drawing shows it.
    await openLibrary(page);
    assert.deepEqual(
      await page
        .$$eval('#resultsGrid .song-card h3', (hs) => hs.map((h) => h.textContent))
        .then((n) => n.sort()),
      ['Liked Songs', 'Road Trip'],
    );

    await openPlaylistCard(page, 'Road Trip');
    const titles = [];
    const rowTitles = () =>
      page.$$eval('.discog-tracks .list-title', (ts) => ts.map((t) => t.textContent));
    for (const [query, index] of [
      ['kestrel', 0],
      ['kestrel', 1],
      ['wild', 0],
    ]) {
      titles.push(await addFromSearch(page, query, index, 'Road Trip'));
      // The open playlist shows each song as soon as it is added.
      await page.waitForFunction(
        (n) => document.querySelectorAll('.discog-tracks .list-item').length === n,
        titles.length,
      );
      assert.deepEqual(await rowTitles(), titles);
    }
    // The catalogue keeps a track once per playlist; adding it again changes nothing.
    await addFromSearch(page, 'kestrel', 0, 'Road Trip', 'Already in Road Trip');
    assert.deepEqual(await rowTitles(), titles);
    await openLibrary(page);
    await openPlaylistCard(page, 'Road Trip');
    assert.equal(await text(page, '.album-spotify-meta'), '3 songs');
    assert.deepEqual(
      await page.$$eval('.discog-tracks .list-title', (ts) => ts.map((t) => t.textContent)),
      titles,
    );

    const [, second, third] = await playlistRowIds(page);
    await page.locator('.discog-tracks .list-item').nth(0).locator('.list-remove').click();
    await page.waitForFunction(
      (n) => document.querySelector('.album-spotify-meta')?.textContent === n,
      '2 songs',
    );
    assert.deepEqual(await playlistRowIds(page), [second, third]);

    await page.click('.album-spotify-play');
    await page.waitForFunction(
      (t) => document.getElementById('currentTitle').textContent === t,
      titles[1],
    );
    await page.click('#nextBtn');
    await page.waitForFunction(
      (t) => document.getElementById('currentTitle').textContent === t,
      titles[2],
      { timeout: 20000 },
    );

    await page.click('.pl-options-btn');
    await page.click('.pl-opt-rename');
    assert.equal(await page.inputValue('#editPlName'), 'Road Trip');
    await page.fill('#editPlName', 'Long Drive');
    await page.press('#editPlName', 'Enter');
    await page.waitForFunction(
      () => document.querySelector('.album-spotify-title')?.textContent === 'Long Drive',
    );

    await page.click('.pl-options-btn');
    await page.click('.pl-opt-del');
    await page.click('#confirmOk');
    await page.waitForFunction(
      () =>
        document.getElementById('viewTitle').textContent === 'Library' &&
        document.querySelector('#createPlOpenBtn'),
    );
    assert.deepEqual(
      await page.$$eval('#resultsGrid .song-card h3', (hs) => hs.map((h) => h.textContent)),
      ['Liked Songs'],
    );
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('a user without playlists creates one in the picker and the song goes into it', async () => {
    const { page, errors } = await freshPage();
    await signUp(page, newUserName());
    await page.fill('#songSearch', 'kestrel');
    await page.press('#songSearch', 'Enter');
    await page.waitForSelector('#resultsGrid .list-item');
    const title = await text(page, '#resultsGrid .list-item .list-title');
    await page.click('#resultsGrid .list-item', { button: 'right' });
    await page.click('#ctxAddToPlaylist');
    await page.waitForSelector('#playlistPickerList .playlist-picker-empty');
    // An empty name creates nothing.
    await page.click('.playlist-picker-create-btn');
    assert.equal(await page.$('#playlistPickerList .playlist-picker-item'), null);
    await page.fill('#playlistPickerNewName', 'First Mix');
    await page.press('#playlistPickerNewName', 'Enter');
    await page.waitForFunction(
      () => document.getElementById('toast')?.textContent === 'Added to First Mix',
    );
    assert.equal(await shown(page, 'playlistPickerModal'), false);
    await openLibrary(page);
    await openPlaylistCard(page, 'First Mix');
    assert.deepEqual(
      await page.$$eval('.discog-tracks .list-title', (ts) => ts.map((t) => t.textContent)),
      [title],
    );
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('a song liked from the deck shows in Liked Songs', async () => {
    const { page, errors } = await freshPage();
    await signUp(page, newUserName());
    await page.fill('#songSearch', 'midnight');
    await page.press('#songSearch', 'Enter');
    await page.waitForSelector('#resultsGrid .list-item');
    const title = await text(page, '#resultsGrid .list-item .list-title');
    await page.click('#resultsGrid .list-item');
    await page.waitForFunction(
      (t) => document.getElementById('currentTitle').textContent === t,
      title,
    );
    await page.click('#likeBtn');
    await page.waitForFunction(
      () => document.getElementById('toast').textContent === 'Added to Liked Songs',
    );
    await openLibrary(page);
    await openPlaylistCard(page, 'Liked Songs');
    assert.deepEqual(
      await page.$$eval('.discog-tracks .list-title', (ts) => ts.map((t) => t.textContent)),
      [title],
    );
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('like while signed out opens the account dialog instead of failing', async () => {
    const { page, errors } = await freshPage();
    await page.fill('#songSearch', 'midnight');
    await page.press('#songSearch', 'Enter');
    await page.waitForSelector('#resultsGrid .list-item');
    const title = await text(page, '#resultsGrid .list-item .list-title');
    await page.click('#resultsGrid .list-item');
    await page.waitForFunction(
      (t) => document.getElementById('currentTitle').textContent === t,
      title,
    );
    await page.click('#likeBtn');
    await page.waitForFunction(() => document.getElementById('authModal').style.display === 'flex');
    assert.notEqual(await text(page, '#toast'), 'Could not access Liked Songs playlist.');
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('the library draws its four tabs', async () => {
    const { page, errors } = await freshPage();
    await signUp(page, newUserName());
    await openLibrary(page);
    const expected = {
      downloads: 'Download Queue',
      offline: 'No offline songs yet.',
      followed: "You haven't followed any artists yet.",
      playlists: 'Your Playlists',
    };
    for (const [tab, line] of Object.entries(expected)) {
      await page.click(`#resultsGrid .search-tab[data-tab="${tab}"]`);
      await page.waitForFunction(
        (l) => document.getElementById('resultsGrid').textContent.includes(l),
        line,
      );
      assert.equal(
        await page.$$eval('#resultsGrid .search-tab.active', (tabs) =>
          tabs.map((t) => t.dataset.tab).join(),
        ),
        tab,
      );
    }
    assert.deepEqual(errors, []);
    await page.close();
  });
});

describe('sessions', () => {
  let otherBrowser;
  before(async () => {
    otherBrowser = await launchBrowser();
  });
  after(async () => {
    await otherBrowser?.close();
  });

  test("two users side by side never see each other's playlists", async () => {
    const first = await freshPage();
    const second = await freshPage(otherBrowser);
    const [a, b] = [newUserName(), newUserName()];
    await signUp(first.page, a);
    await signUp(second.page, b);
    await createPlaylist(first.page, 'Only A');
    await createPlaylist(second.page, 'Only B');
    await openLibrary(first.page);
    await openLibrary(second.page);
    const names = (page) =>
      page.$$eval('#resultsGrid .song-card h3', (hs) => hs.map((h) => h.textContent).sort());
    assert.deepEqual(await names(first.page), ['Liked Songs', 'Only A']);
    assert.deepEqual(await names(second.page), ['Liked Songs', 'Only B']);
    // Naming the other user does not help.
    const status = await first.page.evaluate(
      async (other) => (await fetch(`/playlists?username=${other}`)).status,
      b,
    );
    assert.equal(status, 403);
    await first.page.close();
    await second.page.close();
  });

  test('a session ended on the server turns the page signed out at its next request', async () => {
    const { page, errors } = await freshPage();
    const answered = new Set();
    const noteAnswered = (request) => answered.add(new URL(request.url()).pathname);
    page.on('requestfinished', noteAnswered);
    page.on('requestfailed', noteAnswered);
    await signUp(page, newUserName());
    // The followed artists that a sign-in asks for by itself have been answered: the next request
    // is the test's own (a late one would meet the ended session first and sign the page out).
    for (let waited = 0; !answered.has('/artists/followed'); waited += 50) {
      assert.ok(waited < 20000, 'the sign-in asks for the followed artists');
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    const cookie = await sessionCookie(page);
    const ended = await fetch(`${stack.catalogue.url}/api/logout`, {
      method: 'POST',
      headers: { Cookie: `orvel_session=${cookie.value}` },
    });
    assert.equal(ended.status, 200);
    await page.click('#navLibrary');
    await page.waitForFunction(() => localStorage.getItem('orvel_user') === null);
    assert.equal(await text(page, '#toast'), 'You have been logged out. Please log in again.');
    assert.equal(await shown(page, 'authModal'), true);
    assert.ok(await page.$eval('#profileBtn', (button) => !button.classList.contains('logged-in')));
    // A reload with the remembered name of a dead session does not look signed in either.
    await page.evaluate((n) => localStorage.setItem('orvel_user', n), 'ghost');
    await page.reload({ waitUntil: 'load' });
    await page.waitForFunction(() => localStorage.getItem('orvel_user') === null);
    assert.deepEqual(errors, []);
    await page.close();
  });
  // Whatever sits in the dialog's fields before a change of account: none of it may survive it.
  const ACCOUNT_FIELDS = [
    'loginUser',
    'loginPass',
    'signupUser',
    'signupPass',
    'signupPassConfirm',
  ];
  const leaveTypedText = (page) =>
    page.evaluate((ids) => {
      for (const id of ids) document.getElementById(id).value = `typed into ${id}`;
    }, ACCOUNT_FIELDS);
  const fieldValues = (page) =>
    page.evaluate(
      (ids) => Object.fromEntries(ids.map((id) => [id, document.getElementById(id).value])),
      ACCOUNT_FIELDS,
    );
  const logOut = async (page) => {
    await page.click('#profileBtn');
    await answerConfirm(page, 'Log out?');
    await page.waitForFunction(() => localStorage.getItem('orvel_user') === null);
  };
  const endSessionOnServer = async (page) => {
    const cookie = await sessionCookie(page);
    await fetch(`${stack.catalogue.url}/api/logout`, {
      method: 'POST',
      headers: { Cookie: `orvel_session=${cookie.value}` },
    });
    await page.click('#navLibrary');
    await page.waitForFunction(() => localStorage.getItem('orvel_user') === null);
  };

  const accountChanges = [
    { change: 'sign-up', before: async () => {}, step: (page, name) => signUp(page, name) },
    {
      change: 'log-in',
      before: async (page, name) => {
        await signUp(page, name);
        await logOut(page);
      },
      step: (page, name) => logIn(page, name),
    },
    { change: 'log-out', before: (page, name) => signUp(page, name), step: logOut },
    { change: 'expiry', before: (page, name) => signUp(page, name), step: endSessionOnServer },
  ];
  for (const { change, before: arrange, step } of accountChanges) {
    test(`after ${change} both account forms are empty`, async () => {
      const { page, errors } = await freshPage();
      const name = newUserName();
      await arrange(page, name);
      await leaveTypedText(page);
      await step(page, name);
      const empty = Object.fromEntries(ACCOUNT_FIELDS.map((id) => [id, '']));
      assert.deepEqual(await fieldValues(page), empty);
      assert.deepEqual(errors, []);
      await page.close();
    });
  }
});
