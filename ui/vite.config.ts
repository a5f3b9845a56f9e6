import { resolve } from 'node:path';
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// Relative asset paths let the bundle work at "/", under a sub-path and
// under the desktop shell's custom scheme.
export default defineConfig({
  base: './',
  plugins: [react()],
  build: {
    outDir: resolve(import.meta.dirname, '../dist'),
    emptyOutDir: true,
    chunkSizeWarningLimit: 1024,
    rollupOptions: {
      input: {
        main: resolve(import.meta.dirname, 'index.html'),
        timekeeping: resolve(import.meta.dirname, 'timekeeping.html'),
      },
    },
  },
});
