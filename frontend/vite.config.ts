/// <reference types="vitest/config" />
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import tailwindcss from '@tailwindcss/vite';
import react from '@vitejs/plugin-react';
import { defineConfig, type Plugin } from 'vite';

// The content security policy comes from the built-in configuration, so the
// meta element of index.html and the header the host sends never differ. The
// policy is read from the configuration's template (CMake fills in only its
// version).
type Directive = [string, string[]];
const configPath = fileURLToPath(new URL('../config/tavrelorrin.json.in', import.meta.url));

function policyText(): string {
  const config = JSON.parse(readFileSync(configPath, 'utf8'));
  const directives: Directive[] = config.app.security.csp;
  return directives.map(([name, sources]) => [name, ...sources].join(' ')).join('; ');
}

function contentSecurityPolicy(): Plugin {
  return {
    name: 'tavrel-content-security-policy',
    transformIndexHtml(html) {
      const policy = policyText().replaceAll('&', '&amp;').replaceAll('"', '&quot;');
      return html.replace('<!-- content-security-policy -->', `<meta http-equiv="Content-Security-Policy" content="${policy}" />`);
    },
  };
}

export default defineConfig({
  plugins: [react(), tailwindcss(), contentSecurityPolicy()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // One module script and one stylesheet; no inline module-preload helper.
    modulePreload: false,
    assetsInlineLimit: 0,
  },
  test: {
    environment: 'node',
    // A bound on a hung test, not on speed: the suite shares its machine with
    // many other jobs, where a test of a few hundred milliseconds can take ten
    // seconds.
    testTimeout: 120_000,
    hookTimeout: 120_000,
    // The dead-stock day counts also run in Japan's zone and in one with
    // daylight saving, where a calendar day can last 23 or 25 hours.
    projects: [
      { extends: true, test: { name: 'unit', include: ['src/**/*.test.ts'] } },
      ...['Asia/Tokyo', 'America/New_York'].map((zone) => ({
        extends: true as const,
        test: { name: zone, include: ['src/**/dead-stock-candidates.test.ts'], env: { TZ: zone, EXPECTED_TZ: zone } },
      })),
    ],
  },
});
