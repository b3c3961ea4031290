// The independent Subsonic client from npm, an XML reader for the default answer
// form, and the page's own paths for signing up and making API keys.
import path from 'node:path';
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';
import { repoDir } from './processes.mjs';

const require = createRequire(path.join(repoDir, 'frontend', 'package.json'));
const { JSDOM } = require('jsdom');

export async function subsonicClient(url, auth, options = {}) {
  const modulePath = path.join(repoDir, 'frontend/node_modules/subsonic-api/lib/index.js');
  const { SubsonicAPI } = await import(pathToFileURL(modulePath).href);
  return new SubsonicAPI({ url, auth, ...options });
}

// The root element of an XML answer (throws when it is not well-formed XML).
export function parseXml(text) {
  const doc = new new JSDOM('').window.DOMParser().parseFromString(text, 'text/xml');
  if (doc.getElementsByTagName('parsererror').length > 0) throw new Error(`not XML: ${text}`);
  return doc.documentElement;
}

// A signed-up user of the page: { name, password, cookie, page(path, options) }.
export async function signUp(catalogueUrl, prefix = 'listener') {
  const name = `${prefix}${Math.random().toString(36).slice(2, 10)}`;
  const password = 'correct horse battery';
  const reply = await fetch(`${catalogueUrl}/api/register`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ username: name, password }),
  });
  if (!reply.ok) throw new Error(`sign-up failed: ${reply.status} ${await reply.text()}`);
  const cookie = reply.headers.get('set-cookie').split(';')[0];
  const page = (pathName, { method = 'GET', body } = {}) =>
    fetch(`${catalogueUrl}${pathName}`, {
      method,
      headers: { Cookie: cookie, ...(body ? { 'Content-Type': 'application/json' } : {}) },
      body: body ? JSON.stringify(body) : undefined,
    });
  return { name, password, cookie, page };
}

// A fresh API key made through the page's path.
export async function makeApiKey(user, name = 'phone') {
  const reply = await user.page('/api/apikeys', { method: 'POST', body: { name } });
  if (reply.status !== 201) throw new Error(`key not made: ${reply.status}`);
  return reply.json();
}
