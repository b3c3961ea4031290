// Debian's Chromium driven by playwright-core from the frontend's locked packages.
import { createRequire } from 'node:module';
import path from 'node:path';
import { repoDir, tempDir } from './processes.mjs';

const require = createRequire(path.join(repoDir, 'frontend', 'package.json'));
const { chromium } = require('playwright-core');

export const chromiumFlags = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--no-first-run',
  '--autoplay-policy=no-user-gesture-required',
];

// A browser with a fresh profile, removed when the test process ends. Its
// temporary files go to a folder of their own too: Chromium leaves a copy of
// its icon in the temp folder at every start.
export async function launchBrowser() {
  const context = await chromium.launchPersistentContext(tempDir('chromium'), {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: chromiumFlags,
    env: { ...process.env, TMPDIR: tempDir('chromium-tmp') },
  });
  return context;
}

// Opens `url` and collects the page's errors, so tests can assert that none happened.
export async function openPage(context, url) {
  const page = context.pages()[0] || (await context.newPage());
  const errors = [];
  page.on('pageerror', (err) => errors.push(String(err)));
  await page.goto(url, { waitUntil: 'load' });
  return { page, errors };
}
