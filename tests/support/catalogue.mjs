// orvel-catalogue for end-to-end tests: the small demo library, or a library
// description of the test's own, served on a free loopback port.
import fs from 'node:fs';
import path from 'node:path';
import { binDir, buildDir, startProcess, tempDir } from './processes.mjs';
import { after, before } from 'node:test';

const catalogueProgram = path.join(binDir, 'orvel-catalogue');

async function runToEnd(args) {
  const proc = startProcess(catalogueProgram, args);
  const { code, signal } = await proc.exited;
  if (code !== 0) {
    throw new Error(
      `orvel-catalogue ${args[0]} failed (${signal || code}):\n${proc.output.stdout}${proc.output.stderr}`,
    );
  }
}

// Serves the catalogue in `dataDir` (with `extraArgs`, kept for a restart).
// Resolves with { url, process, dataDir }; the process keeps its request log
// (one line per request on standard error).
export async function serveCatalogue(dataDir, extraArgs = []) {
  const proc = startProcess(catalogueProgram, [
    'serve',
    '--data',
    dataDir,
    '--listen',
    '127.0.0.1:0',
    ...extraArgs,
  ]);
  const [, url] = await proc.waitFor(/Listening on (http:\/\/127\.0\.0\.1:\d+)\//);
  return { url, process: proc, dataDir, extraArgs };
}

// Serves the same data again at the address of a stopped `catalogue` (the host
// in front of it keeps its catalogue address). Resolves with the new record.
export async function restartCatalogue(catalogue) {
  const { host } = new URL(catalogue.url);
  const proc = startProcess(catalogueProgram, [
    'serve',
    '--data',
    catalogue.dataDir,
    '--listen',
    host,
    ...(catalogue.extraArgs ?? []),
  ]);
  await proc.waitFor(/Listening on http:\/\/127\.0\.0\.1:\d+\//);
  return {
    url: catalogue.url,
    process: proc,
    dataDir: catalogue.dataDir,
    extraArgs: catalogue.extraArgs,
  };
}

// A fresh catalogue holding `library` (the loader's JSON description).
export async function startCatalogueWithLibrary(library) {
  const workDir = tempDir('catalogue');
  const dataDir = path.join(workDir, 'data');
  const libraryFile = path.join(workDir, 'library.json');
  fs.writeFileSync(libraryFile, JSON.stringify(library));
  await runToEnd(['load', '--data', dataDir, libraryFile]);
  return serveCatalogue(dataDir);
}

// The data folder of the small demo library, built once per build folder and
// shared by the tests.
export async function smallDemoFolder() {
  const dataDir = path.join(buildDir, 'e2e-demo');
  // The mark names the demo's version: a build folder holding an older demo builds it anew.
  const builtMark = path.join(dataDir, '.e2e-built-3');
  if (!fs.existsSync(builtMark)) {
    // Built beside its place and renamed into it, so that test files started together never
    // build into the same folder: the first to finish wins and the others drop their copy.
    const building = fs.mkdtempSync(`${dataDir}.building-`);
    await runToEnd(['demo', '--data', building, '--small']);
    fs.writeFileSync(path.join(building, path.basename(builtMark)), '');
    if (!fs.existsSync(builtMark)) fs.rmSync(dataDir, { recursive: true, force: true });
    try {
      fs.renameSync(building, dataDir);
    } catch (error) {
      if (!fs.existsSync(builtMark)) throw error;
    }
    fs.rmSync(building, { recursive: true, force: true });
  }
  return dataDir;
}

// The small demo library, served.
export async function startCatalogue() {
  return serveCatalogue(await smallDemoFolder());
}

// Starts the small demo catalogue before the file's tests and stops it after; returns a getter.
export function useCatalogue() {
  let catalogue;
  before(async () => {
    catalogue = await startCatalogue();
  });
  after(async () => {
    await catalogue?.process.stop();
  });
  return () => catalogue;
}
