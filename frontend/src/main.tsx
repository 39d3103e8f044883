import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './index.css';
import { StartupPlaceholder } from './screens/StartupPlaceholder';

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <StartupPlaceholder />
  </StrictMode>,
);
