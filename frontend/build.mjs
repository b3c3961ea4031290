#!/usr/bin/env node
// Stages the asset tree that the host embeds: a fresh copy of public/ plus the
// browser libraries, fonts and icons we ship from node_modules, all under local
// paths so the page never loads code or fonts from a public network.
//
//   node frontend/build.mjs OUTDIR
//
// Offline and deterministic: everything comes from the locked node_modules.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const frontendDir = path.dirname(fileURLToPath(import.meta.url));
const publicDir = path.join(frontendDir, 'public');
const modulesDir = path.join(frontendDir, 'node_modules');

// Page icon name -> icon file of the lucide-static set. `fill: true` turns the
// outline into a solid shape (used where the page wants a filled glyph).
export const iconMap = {
  // player and shared glyphs
  play: { from: 'play', fill: true },
  pause: { from: 'pause', fill: true },
  heart: { from: 'heart' },
  'heart-fill': { from: 'heart', fill: true },
  queue: { from: 'list-music' },
  download: { from: 'download' },
  'save-offline': { from: 'circle-arrow-down' },
  'add-to-playlist': { from: 'list-plus' },
  volume: { from: 'volume-2' },
  'volume-mute': { from: 'volume-x' },
  wifi: { from: 'wifi' },
  'wifi-off': { from: 'wifi-off' },
  user: { from: 'user' },
  'x-circle': { from: 'circle-x' },
  x: { from: 'x' },
  'chevron-down': { from: 'chevron-down' },
  'chevron-up': { from: 'chevron-up' },
  'chevron-left': { from: 'chevron-left' },
  'chevron-right': { from: 'chevron-right' },
  'arrow-left': { from: 'arrow-left' },
  'skip-back': { from: 'skip-back', fill: true },
  'skip-forward': { from: 'skip-forward', fill: true },
  shuffle: { from: 'shuffle' },
  repeat: { from: 'repeat' },
  'repeat-one': { from: 'repeat-1' },
  cast: { from: 'cast' },
  music: { from: 'music' },
  lyrics: { from: 'mic-vocal' },
  more: { from: 'ellipsis-vertical' },
  edit: { from: 'pencil' },
  import: { from: 'import' },
  copy: { from: 'copy' },
  link: { from: 'link' },
  logout: { from: 'log-out' },
  check: { from: 'check' },
  image: { from: 'image' },
  grip: { from: 'grip-vertical' },
  clock: { from: 'clock' },
  list: { from: 'list' },
  disc: { from: 'disc' },
  ellipsis: { from: 'ellipsis' },
  // catalogue pages
  'arrow-right': { from: 'arrow-right' },
  // rail
  home: { from: 'house' },
  search: { from: 'search' },
  browse: { from: 'disc-album' },
  recents: { from: 'history' },
  library: { from: 'library' },
  settings: { from: 'settings' },
  donate: { from: 'hand-coins' },
  changelog: { from: 'scroll-text' },
  mobile: { from: 'smartphone' },
  credits: { from: 'award' },
  // context menus
  'play-now': { from: 'play' },
  'play-next': { from: 'list-start' },
  add: { from: 'plus' },
  trash: { from: 'trash-2' },
  share: { from: 'share-2' },
  // playlist import
  info: { from: 'info' },
  'file-up': { from: 'file-up' },
};

const interWeights = [400, 500, 600, 700, 800];
const zainWeights = [400, 700, 800];

function fail(message) {
  console.error(`build.mjs: ${message}`);
  process.exit(1);
}

function modulePath(...parts) {
  return path.join(modulesDir, ...parts);
}

function requireInputs() {
  if (!fs.existsSync(modulesDir)) {
    fail(`${modulesDir} is missing; run "npm ci" in ${frontendDir} first`);
  }
  const needed = [
    ['dashjs', 'dist', 'modern', 'umd', 'dash.all.min.js'],
    ['franc-min', 'index.js'],
    ['vconsole', 'dist', 'vconsole.min.js'],
    ['@fontsource', 'inter', '400.css'],
    ['@fontsource', 'zain', '400.css'],
    ['material-symbols', 'material-symbols-outlined.woff2'],
    ['lucide-static', 'icons', 'play.svg'],
    ['esbuild', 'package.json'],
  ];
  for (const parts of needed) {
    if (!fs.existsSync(modulePath(...parts))) {
      fail(`${path.join('node_modules', ...parts)} is missing; run "npm ci" in ${frontendDir}`);
    }
  }
  if (!fs.existsSync(path.join(publicDir, 'index.html')))
    fail(`${publicDir}/index.html is missing`);
}

function checkOutDir(outDir) {
  const resolved = path.resolve(outDir);
  const isInside = (child, parent) => {
    const rel = path.relative(parent, child);
    return rel === '' || (!rel.startsWith('..') && !path.isAbsolute(rel));
  };
  if (resolved === path.parse(resolved).root) fail(`refusing to stage into ${resolved}`);
  // Never wipe the sources: the output may not hold frontend/ nor sit inside public/.
  if (isInside(frontendDir, resolved) || isInside(resolved, publicDir)) {
    fail(`refusing to stage into ${resolved}: it overlaps ${frontendDir}`);
  }
  if (isInside(resolved, modulesDir))
    fail(`refusing to stage into ${resolved}: inside node_modules`);
  return resolved;
}

function writeFile(outDir, rel, content) {
  const target = path.join(outDir, rel);
  fs.mkdirSync(path.dirname(target), { recursive: true });
  fs.writeFileSync(target, content);
}

function copyFile(outDir, rel, source) {
  writeFile(outDir, rel, fs.readFileSync(source));
}

// Rewrites a @fontsource style sheet: keeps only the woff2 sources, points them
// at fonts/<dir>/ and copies each referenced file.
function stageFontsource(outDir, pkg, weights, dir) {
  const pieces = [];
  for (const weight of weights) {
    const css = fs.readFileSync(modulePath('@fontsource', pkg, `${weight}.css`), 'utf8');
    const rewritten = css.replace(
      /src:\s*url\(\.\/files\/([\w.-]+\.woff2)\) format\('woff2'\)(?:,\s*url\([^)]*\) format\('woff'\))?;/g,
      (_, file) => {
        copyFile(
          outDir,
          path.join('fonts', dir, file),
          modulePath('@fontsource', pkg, 'files', file),
        );
        return `src: url(./${dir}/${file}) format('woff2');`;
      },
    );
    if (/url\(\.\/files\//.test(rewritten))
      fail(`unexpected font source form in @fontsource/${pkg}/${weight}.css`);
    pieces.push(rewritten.trim());
  }
  writeFile(outDir, path.join('fonts', `${dir}.css`), pieces.join('\n\n') + '\n');
}

function stageMaterialSymbols(outDir) {
  const css = fs.readFileSync(modulePath('material-symbols', 'outlined.css'), 'utf8');
  const rewritten = css.replace(
    'url("./material-symbols-outlined.woff2")',
    'url("./material-symbols/material-symbols-outlined.woff2")',
  );
  if (rewritten === css) fail('unexpected font source form in material-symbols/outlined.css');
  copyFile(
    outDir,
    'fonts/material-symbols/material-symbols-outlined.woff2',
    modulePath('material-symbols', 'material-symbols-outlined.woff2'),
  );
  writeFile(outDir, 'fonts/material-symbols-outlined.css', rewritten);
}

function iconSvg(name, { from, fill }) {
  const source = modulePath('lucide-static', 'icons', `${from}.svg`);
  if (!fs.existsSync(source)) fail(`icon "${name}": lucide-static has no ${from}.svg`);
  let svg = fs.readFileSync(source, 'utf8').replace(/<!--[\s\S]*?-->\s*/g, '');
  svg = svg.replace(/\s*class="[^"]*"/, '');
  if (fill) svg = svg.replace('fill="none"', 'fill="currentColor"');
  return svg.trim() + '\n';
}

function stageIcons(outDir) {
  for (const name of Object.keys(iconMap).sort()) {
    const svg = iconSvg(name, iconMap[name]);
    writeFile(outDir, `icons/${name}.svg`, svg);
    writeFile(outDir, `styles/icons/${name}.svg`, svg);
  }
  copyFile(outDir, 'icons/LICENSE.txt', modulePath('lucide-static', 'LICENSE'));
}

async function stageFranc(outDir) {
  const esbuild = await import('esbuild');
  // franc-min is ESM only; the page loads it as a classic script that defines
  // the global function `franc` (text -> ISO 639-3 code or "und").
  const result = await esbuild.build({
    stdin: {
      contents: "import { franc } from 'franc-min';\nglobalThis.franc = franc;\n",
      resolveDir: frontendDir,
      sourcefile: 'franc-entry.js',
    },
    bundle: true,
    format: 'iife',
    minify: true,
    legalComments: 'none',
    target: 'es2019',
    write: false,
    logLevel: 'silent',
  });
  writeFile(outDir, 'vendor/franc.js', result.outputFiles[0].contents);
}

function stageLicenses(outDir) {
  const licenses = [
    ['dashjs', 'LICENSE.md'],
    ['franc-min', 'license'],
    ['vconsole', 'LICENSE'],
    ['@fontsource/inter', 'LICENSE'],
    ['@fontsource/zain', 'LICENSE'],
    ['material-symbols', 'LICENSE'],
  ];
  for (const [pkg, file] of licenses) {
    const source = modulePath(pkg, file);
    if (fs.existsSync(source))
      copyFile(outDir, `vendor/licenses/${pkg.replace('/', '-')}.txt`, source);
  }
}

// Module addresses the page's entry scripts import, directly or through others (static imports only;
// what the page loads on demand stays out), in breadth-first order from the entries.
const staticImport =
  /(?:^|[;\n}])\s*(?:import|export)\s+(?:[\w*{}\s,$]*?\sfrom\s*)?['"]([^'"]+)['"]/g;
export function staticModuleGraph(rootDir, entries) {
  const found = [];
  const queue = [...entries];
  while (queue.length) {
    const rel = queue.shift();
    if (found.includes(rel)) continue;
    const file = path.join(rootDir, rel);
    if (!fs.existsSync(file)) fail(`${rel} is imported but missing`);
    found.push(rel);
    const source = fs
      .readFileSync(file, 'utf8')
      .replace(/\/\*[\s\S]*?\*\//g, '')
      .replace(/^\s*\/\/.*$/gm, '');
    for (const [, specifier] of source.matchAll(staticImport)) {
      if (!specifier.startsWith('.') && !specifier.startsWith('/'))
        fail(`${rel} imports "${specifier}", which the page cannot load`);
      const target = specifier.startsWith('/')
        ? specifier.slice(1)
        : path.posix.join(path.posix.dirname(rel), specifier);
      queue.push(target);
    }
  }
  return found;
}

// The Latin files of the page's text font, asked for with the style sheets. Without them the first
// layout finds the font still loading and lays the text out with each fallback family of the list
// instead (looked up one by one in the system's fonts), then again once the font is in: about 80 ms
// of the start's main thread.
function textFontPreloads(outDir) {
  return interWeights
    .map((weight) => `fonts/inter/inter-latin-${weight}-normal.woff2`)
    .map((rel) => {
      if (!fs.existsSync(path.join(outDir, rel))) fail(`${rel} is not staged`);
      return `  <link rel="preload" href="${rel}" as="font" type="font/woff2" crossorigin>`;
    });
}

// The name under which the page bundle exports the module at `rel`.
function bundleExportName(rel) {
  return `module_${rel.replace(/\.js$/, '').replace(/[^A-Za-z0-9]/g, '_')}`;
}

// The page's modules reach the web view as one file, at the main entry's address: WebKit's module loader
// spends about 45 ms of a start on 67 separate modules (each fetched, parsed, linked and evaluated in
// turn), against one. Every other module keeps its address as a small module that re-exports the
// bundle's instance, so that whatever imports a module by its address (another entry, the debug
// console, a test) reaches the very module the page runs, evaluated once. The bundle evaluates the
// modules in the order the browser would: the entries in document order, each after its imports.
// The code is minified (whitespace and syntax, names kept for readable stack traces), with a source map.
export async function bundlePageModules(rootDir, entries, modules, { sourceMap = true } = {}) {
  const esbuild = await import('esbuild');
  const bundleRel = entries[entries.length - 1];
  const bundleDir = path.posix.dirname(bundleRel);
  const relativeTo = (fromDir, rel) => {
    const link = path.posix.relative(fromDir, rel);
    return link.startsWith('.') ? link : `./${link}`;
  };
  const exportsOf = new Map();
  for (const rel of modules) {
    const source = fs.readFileSync(path.join(rootDir, rel), 'utf8');
    // A re-export cannot follow a binding that the module later assigns, nor list what `export *` brings.
    const unfollowable = /^\s*export\s+(?:let|var)\b|^\s*export\s*\*/m.exec(source);
    if (unfollowable)
      fail(`${rel}: "${unfollowable[0].trim()}" cannot be re-exported from the page bundle`);
    let result;
    try {
      result = await esbuild.build({
        entryPoints: [path.join(rootDir, rel)],
        bundle: false,
        format: 'esm',
        metafile: true,
        write: false,
        outdir: 'unused',
        logLevel: 'silent',
      });
    } catch (error) {
      fail(`failed to read the exports of ${rel}: ${error.message}`);
    }
    exportsOf.set(rel, Object.values(result.metafile.outputs)[0].exports);
  }
  const entryLines = [
    ...entries.slice(0, -1).map((rel) => `import ${JSON.stringify(relativeTo(bundleDir, rel))};`),
    `export * from ${JSON.stringify(relativeTo(bundleDir, bundleRel))};`,
    ...modules
      .filter((rel) => rel !== bundleRel)
      .map(
        (rel) =>
          `export * as ${bundleExportName(rel)} from ${JSON.stringify(relativeTo(bundleDir, rel))};`,
      ),
  ];
  let result;
  try {
    result = await esbuild.build({
      stdin: {
        contents: entryLines.join('\n'),
        resolveDir: path.join(rootDir, bundleDir),
        sourcefile: 'page-bundle-entry.js',
      },
      bundle: true,
      format: 'esm',
      target: 'es2022',
      minifyWhitespace: true,
      minifySyntax: true,
      sourcemap: sourceMap ? 'linked' : false,
      outfile: path.join(rootDir, bundleRel),
      write: false,
      logLevel: 'silent',
    });
  } catch (error) {
    fail(`failed to bundle the page's modules: ${error.message}`);
  }
  for (const rel of modules.filter((name) => name !== bundleRel)) {
    const names = exportsOf.get(rel);
    const named = names.filter((name) => name !== 'default');
    const link = JSON.stringify(relativeTo(path.posix.dirname(rel), bundleRel));
    const stub =
      names.length === 0
        ? `import ${link};\n`
        : [
            `import { ${bundleExportName(rel)} as bundled } from ${link};`,
            ...(named.length ? [`export const { ${named.join(', ')} } = bundled;`] : []),
            ...(names.includes('default') ? ['export default bundled.default;'] : []),
          ].join('\n') + '\n';
    fs.writeFileSync(path.join(rootDir, rel), stub);
  }
  for (const output of result.outputFiles) fs.writeFileSync(output.path, output.contents);
}

// The page's own style sheets, minified: the start parses them whole before the first layout.
async function minifyStyleSheets(rootDir) {
  const esbuild = await import('esbuild');
  const stylesDir = path.join(rootDir, 'styles');
  for (const name of fs.readdirSync(stylesDir).filter((file) => file.endsWith('.css'))) {
    const file = path.join(stylesDir, name);
    try {
      const { code } = await esbuild.transform(fs.readFileSync(file, 'utf8'), {
        loader: 'css',
        minify: true,
        sourcefile: name,
      });
      fs.writeFileSync(file, code);
    } catch (error) {
      fail(`failed to minify styles/${name}: ${error.message}`);
    }
  }
}

// Asked for at once, after the style sheets: the text font, and the page bundle (the one module file
// the page's scripts need at start) before the parser reaches the script elements at the end.
async function stagePageCode(outDir) {
  const indexFile = path.join(outDir, 'index.html');
  const html = fs.readFileSync(indexFile, 'utf8');
  const entries = [...html.matchAll(/<script type="module" src="([^"]+)"/g)].map(([, src]) => src);
  if (entries.length === 0) fail('index.html names no module script');
  await bundlePageModules(outDir, entries, staticModuleGraph(outDir, entries));
  await minifyStyleSheets(outDir);
  const links = [...new Set([entries[entries.length - 1], ...entries])].map(
    (rel) => `  <link rel="modulepreload" href="${rel}">`,
  );
  const anchor = '</head>';
  if (!html.includes(anchor)) fail('index.html has no </head>');
  fs.writeFileSync(
    indexFile,
    html.replace(anchor, `${[...textFontPreloads(outDir), ...links].join('\n')}\n${anchor}`),
  );
}

async function main() {
  const [outArg] = process.argv.slice(2);
  if (!outArg) fail('usage: node build.mjs OUTDIR');
  requireInputs();
  const outDir = checkOutDir(outArg);

  fs.rmSync(outDir, { recursive: true, force: true });
  fs.mkdirSync(outDir, { recursive: true });
  // The developers' notes beside the modules stay out of the executable.
  fs.cpSync(publicDir, outDir, { recursive: true, filter: (source) => !source.endsWith('.md') });

  // Chromium compiles a script marked this way while the page loads, rather than function by function at
  // the first play, which is where a cold track start used to spend that time. Other engines ignore it.
  writeFile(
    outDir,
    'vendor/dash.all.min.js',
    Buffer.concat([
      Buffer.from('//# allFunctionsCalledOnLoad\n'),
      fs.readFileSync(modulePath('dashjs', 'dist', 'modern', 'umd', 'dash.all.min.js')),
    ]),
  );
  copyFile(outDir, 'vendor/vconsole.min.js', modulePath('vconsole', 'dist', 'vconsole.min.js'));
  await stageFranc(outDir);
  stageFontsource(outDir, 'inter', interWeights, 'inter');
  stageFontsource(outDir, 'zain', zainWeights, 'zain');
  stageMaterialSymbols(outDir);
  stageIcons(outDir);
  stageLicenses(outDir);
  await stagePageCode(outDir);
}

// Only stage when run as a program; tests import iconMap.
if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  main().catch((error) => fail(error && error.message ? error.message : String(error)));
}
