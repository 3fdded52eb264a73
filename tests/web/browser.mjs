// Debian's Chromium, headless, through playwright-core (which downloads no
// browser): found on PATH or at $CHROMIUM, with a new empty profile, no
// network beyond the page's, and WebGL through SwiftShader (no GPU here).
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';

const require = createRequire(new URL('../../web/package.json', import.meta.url));
const { chromium } = require('playwright-core');

export function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch {
      // not this one
    }
  }
  throw new Error('no chromium on PATH (set CHROMIUM to its path)');
}

/**
 * Starts the browser; resolves to { browser, close() }. Playwright gives it
 * a new empty profile folder of its own (it refuses --user-data-dir) and
 * passes --no-sandbox.
 */
export async function launchBrowser() {
  const browser = await chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    args: [
      '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
    ],
    timeout: 300_000,  // a hang, not a slow start, fails
  });
  return {
    browser,
    close: () => browser.close(),
  };
}
