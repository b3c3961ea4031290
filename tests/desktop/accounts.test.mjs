// Signing up in the real window: the account dialog's form is filled and sent in WebKit, the session
// cookie the catalogue sets opens the user's playlists, and after closing and starting again the
// remembered user is still signed in (the cookie store is on disk) and their playlists still open.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { useCatalogue } from '../support/catalogue.mjs';
import { closeWindow, signUpInWindow, startDesktop, useXvfb } from '../support/desktop.mjs';
import { removeTempDir, tempDir } from '../support/processes.mjs';
import { connectToWindowPage, freePort, inspectorEnv } from '../support/window-page.mjs';

const display = useXvfb();
const catalogue = useCatalogue();

const account = `import('/scripts/state.js').then(({ state }) => ({
  user: state.currentUser, stored: localStorage.getItem('orvel_user'),
  button: document.getElementById('profileBtn').textContent, dialog: document.getElementById('authModal').style.display,
  cards: [...document.querySelectorAll('#resultsGrid .song-card h3')].map((h) => h.textContent),
  question: document.getElementById('confirmModal').style.display === 'flex'
    ? document.getElementById('confirmTitle').textContent : null,
  focused: document.activeElement?.id ?? null,
}))`;

async function waitFor(page, predicate, what) {
  let now;
  for (let i = 0; i < 300; i++) {
    now = await page.evaluate(account);
    if (predicate(now)) return now;
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  throw new Error(`the window never showed ${what}: ${JSON.stringify(now)}`);
}

test('a user signed up in the window stays signed in across a restart', async () => {
  const home = tempDir('desktop-accounts');
  const port = await freePort(); // one origin for both runs, as the fixed port gives users
  const name = `win${Date.now() % 100000}`;
  const password = 'window-Pass-1234';
  const start = async () => {
    const inspector = await freePort();
    const orvel = startDesktop(display(), {
      HOME: home,
      ORVEL_PORT: String(port),
      ORVEL_CATALOGUE_URL: catalogue().url,
      ...inspectorEnv(inspector),
    });
    await orvel.waitFor(/GET \/ 200/, 90000); // the modules may then come from the web view's cache unasked
    const page = await connectToWindowPage(inspector);
    // The entry module has wired the page when the search field's placeholder is set.
    for (
      let i = 0;
      i < 300 &&
      !(await page.evaluate(
        `(document.getElementById('songSearch')?.placeholder ?? 'Search for tracks, artists, albums...') !== 'Search for tracks, artists, albums...'`,
      ));
      i++
    ) {
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
    return { orvel, page };
  };
  let run = await start();
  try {
    await signUpInWindow(run.page, name, password);
    await run.orvel.waitFor(/POST \/api\/register 201/, 30000);
    await waitFor(
      run.page,
      (a) => a.user === name && a.dialog === 'none',
      'the new user signed in',
    );
    await run.page.evaluate(`document.getElementById('navLibrary').click()`, { asUser: true });
    await run.orvel.waitFor(new RegExp(`GET /playlists\\?username=${name} 200`), 30000);
    await waitFor(
      run.page,
      (a) => a.cards.includes('Liked Songs') || a.cards.length === 0,
      'the library',
    );
    assert.ok(
      !(run.orvel.output.stdout + run.orvel.output.stderr).includes(password),
      'the password is not in the request log',
    );
    run.page.close();
    assert.ok(closeWindow(display()));
    assert.deepEqual(await run.orvel.exited, { code: 0, signal: null });

    run = await start();
    const restored = await waitFor(run.page, (a) => a.user === name, 'the remembered user');
    assert.equal(restored.button, name[0].toUpperCase());
    // The start-up session check and a library drawing both pass: the cookie survived.
    await run.orvel.waitFor(new RegExp(`GET /playlists\\?username=${name} 200`), 30000);
    await run.page.evaluate(`document.getElementById('navLibrary').click()`, { asUser: true });
    const library = await waitFor(
      run.page,
      (a) => a.cards.includes('Liked Songs'),
      'the Liked Songs card',
    );
    assert.equal(library.user, name);
    assert.doesNotMatch(
      run.orvel.output.stderr,
      new RegExp(`GET /playlists\\?username=${name} 401`),
    );
    // Log out asks in the page's own dialog (the engine's own box is titled with the page's
    // address), with the focus on its confirming button; confirming logs out.
    await run.page.evaluate(
      `(document.getElementById('profileBtn').focus(), document.getElementById('profileBtn').click())`,
      { asUser: true },
    );
    await waitFor(
      run.page,
      (a) => a.question === 'Log out?' && a.focused === 'confirmOk',
      'the log-out question',
    );
    await run.page.evaluate(`document.getElementById('confirmOk').click()`, { asUser: true });
    const out = await waitFor(
      run.page,
      (a) => a.user === null && a.stored === null && a.question === null,
      'the user logged out',
    );
    assert.equal(out.focused, 'profileBtn', 'the focus went back to the account button');
    run.page.close();
    assert.ok(closeWindow(display()));
    assert.deepEqual(await run.orvel.exited, { code: 0, signal: null });
  } finally {
    await run.orvel.stop('SIGKILL');
    await removeTempDir(home);
  }
});
