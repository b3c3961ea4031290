// Importing a playlist file in the real window: "Choose File" opens the desktop's own file chooser
// (GTK's, which the test cannot fill in reliably: its path completion races the typing), and a file
// handed to the dialog's file field is looked up in WebKit and becomes a server playlist.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { test } from 'node:test';
import { useCatalogue } from '../support/catalogue.mjs';
import {
  closeWindow,
  pageWired,
  signUpInWindow,
  startDesktop,
  until,
  useXvfb,
} from '../support/desktop.mjs';
import { connectToWindowPage, freePort, inspectorEnv } from '../support/window-page.mjs';

const display = useXvfb();
const catalogue = useCatalogue();

function visibleWindowNames() {
  const env = { ...process.env, DISPLAY: display() };
  const ids = spawnSync('xdotool', ['search', '--onlyvisible', '--name', '.'], {
    env,
    encoding: 'utf8',
  })
    .stdout.trim()
    .split('\n')
    .filter(Boolean);
  return ids.map((id) =>
    spawnSync('xdotool', ['getwindowname', id], { env, encoding: 'utf8' }).stdout.trim(),
  );
}

test('a playlist file becomes a server playlist in the window; "Choose File" opens the desktop file chooser', async () => {
  const inspector = await freePort();
  const orvel = startDesktop(display(), {
    ORVEL_CATALOGUE_URL: catalogue().url,
    ...inspectorEnv(inspector),
  });
  try {
    await orvel.waitFor(/GET \/ 200/, 90000);
    const page = await connectToWindowPage(inspector);
    await pageWired(page);
    const name = `importer${Date.now() % 100000}`;
    await signUpInWindow(page, name);
    await page.evaluate(`document.getElementById('navLibrary').click()`, { asUser: true });
    await until(
      'the library',
      () => page.evaluate(`!!document.getElementById('importPlOpenBtn')`),
      60000,
    );
    await page.evaluate(`document.getElementById('importPlOpenBtn').click()`, { asUser: true });

    await page.evaluate(`document.getElementById('importPlFileBtn').click()`, { asUser: true });
    await until('a file chooser', visibleWindowNames, 60000, (names) => names.length > 1);
    spawnSync('xdotool', ['key', 'Escape'], { env: { ...process.env, DISPLAY: display() } });
    await until('the chooser closed', visibleWindowNames, 60000, (names) => names.length === 1);
    assert.equal(
      await page.evaluate(`document.getElementById('importFileStatus').textContent`),
      '',
      'a cancelled choice reads nothing',
    );

    const m3u =
      '#EXTM3U\n#EXTINF:201,Aurora Vale - Midnight Signals (Remastered)\na.flac\n#EXTINF:180,Nobody Known - Nothing At All\nb.flac\n' +
      '#EXTINF:190,Nadia Karim - Wild Engines\nc.flac\n';
    await page.evaluate(
      `(() => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([${JSON.stringify(m3u)}], 'Window Mix.m3u'));
      const input = document.getElementById('importPlFile');
      input.files = transfer.files;
      input.dispatchEvent(new Event('change'));
    })()`,
      { asUser: true },
    );
    const summary = await until(
      'the report',
      () => page.evaluate(`document.getElementById('importFileSummary')?.textContent ?? ''`),
      60000,
    );
    assert.equal(summary, 'Found 2 of 3 songs in "Window Mix".');
    assert.deepEqual(
      await page.evaluate(
        `[...document.querySelectorAll('#importFileMissing li')].map((li) => li.textContent)`,
      ),
      ['Nobody Known \u2013 Nothing At All'],
    );

    await page.evaluate(`document.getElementById('importFileCreate').click()`, { asUser: true });
    await until(
      'the toast',
      () => page.evaluate(`document.getElementById('toast')?.textContent`),
      60000,
      (t) => t === 'Imported 2 songs to "Window Mix"',
    );
    const playlist = await page.evaluate(`fetch('/playlists?username=${name}').then((r) => r.json())
      .then(({ playlists }) => playlists.find((p) => p.name === 'Window Mix'))`);
    assert.deepEqual(
      playlist.songs.map((song) => song.title),
      ['Midnight Signals', 'Wild Engines'],
    );
    page.close();
    assert.ok(closeWindow(display()));
    assert.deepEqual(await orvel.exited, { code: 0, signal: null });
  } finally {
    await orvel.stop('SIGKILL');
  }
});
