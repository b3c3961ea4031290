// The track menu's Download in the real window: the file lands, whole, in the user's Downloads folder
// (the XDG user directory), and the window stays on its page.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';
import { useCatalogue } from '../support/catalogue.mjs';
import { closeWindow, searchInWindow, startDesktop, useXvfb } from '../support/desktop.mjs';
import { removeTempDir, tempDir } from '../support/processes.mjs';
import { connectToWindowPage, freePort, inspectorEnv } from '../support/window-page.mjs';

const display = useXvfb();
const catalogue = useCatalogue();

let home;
let orvel;
let page;
after(async () => {
  page?.close();
  if (orvel) {
    closeWindow(display());
    await Promise.race([orvel.exited, new Promise((resolve) => setTimeout(resolve, 10000))]);
    await orvel.stop('SIGKILL');
  }
  if (home) await removeTempDir(home);
});

async function until(what, check, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

test('Download from the track menu saves the whole file into the Downloads folder', async () => {
  home = tempDir('desktop-menu-download');
  const downloads = path.join(home, 'Downloads');
  fs.mkdirSync(path.join(home, 'config'), { recursive: true });
  fs.writeFileSync(path.join(home, 'config', 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
  const inspector = await freePort();
  orvel = startDesktop(display(), { HOME: home, ORVEL_CATALOGUE_URL: catalogue().url, ...inspectorEnv(inspector) });
  await orvel.waitFor(/GET \/scripts\/app\.js 200/, 60000);
  page = await connectToWindowPage(inspector);

  await until('the page to be wired', () => page.evaluate(`document.getElementById('songSearch').placeholder !== ''`), 60000);
  // Search as a user would (typing into the window), then open the first row's menu and choose Download.
  await searchInWindow(orvel, display(), 'kestrel');
  await until('the result rows', () => page.evaluate(`!!document.querySelector('#resultsGrid .list-item')`), 60000);
  const song = await page.evaluate(`(() => {
    const row = document.querySelector('#resultsGrid .list-item .list-title');
    const box = row.getBoundingClientRect();
    row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: box.left + 5, clientY: box.top + 5 }));
    return JSON.stringify(document.querySelector('#resultsGrid .list-item').songRecord);
  })()`, { asUser: true });
  const { videoId, title } = JSON.parse(song);
  assert.equal(await page.evaluate(`document.getElementById('ctxMenu').style.display`), 'block');
  await page.evaluate(`document.getElementById('ctxDownload').click()`, { asUser: true });

  const [saved] = await until('the downloaded file', () => {
    const files = fs.existsSync(downloads) ? fs.readdirSync(downloads).filter((name) => !name.startsWith('.')) : [];
    return files.length === 1 && !orvel.output.stderr.includes('downloading') ? files : null;
  });
  const format = await page.evaluate(`localStorage.getItem('orvel_audio_format') || 'flac'`);
  const expected = Buffer.from(await (await fetch(`${catalogue().url}/api/download?id=${videoId}&format=${format}&name=x&thumb=&artist=`)).arrayBuffer());
  await until('the whole file', () => fs.statSync(path.join(downloads, saved)).size === expected.length);
  assert.ok(saved.startsWith(title.slice(0, 3)), `${saved} is named after ${title}`);
  assert.ok(fs.readFileSync(path.join(downloads, saved)).equals(expected));
  assert.equal(await page.evaluate(`!!document.getElementById('audio') && location.pathname`), '/');
});
