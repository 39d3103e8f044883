// The page's root: a loading notice until the consent is known, the consent
// screen until it is current, then the side bar and one screen. Holds the
// state that outlives a screen (route, settings, claims-file list, readiness,
// a newer version found at start-up); nothing of it goes to browser storage.
import { RefreshCw } from 'lucide-react';
import { Suspense, lazy, useCallback, useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { takeStartupReads } from './startup-reads';
import { appendCyoPaths, removeCyoPath } from '../lib/claims-files';
import { getHotCodeMasterSummary, getSettings, getStockSnapshots } from '../lib/commands';
import { isConsentCurrent } from '../lib/consent';
import { DEFAULT_SETTINGS } from '../lib/settings';
import { failureMessages } from '../lib/stored-read';
import type { LegalConsentStatus } from '../lib/types';
import { checkForAppUpdate } from '../lib/updater';
import { ConsentScreen } from '../screens/consent/consent-screen';
import { ErrorBox } from '../screens/error-box';
import { Button } from '../ui/button';
import type { LeaveGuard } from './screen-props';
import { createSharedReadsStore } from './shared-reads';
import { START_ROUTE, type RouteId } from './routes';
import { Sidebar } from './sidebar';
import { startStartupUpdateCheck, startupUpdateNoticeText } from './startup-update';

// The consent screen comes with the page. The other screens load when first
// shown: the weekly cockpit as soon as the consent is known to be current (a
// first start shows the consent screen without reading the cockpit's code).
// The side bar does not wait for it, so that the window shows the
// application while the cockpit's code is still being read.
const WeeklyCockpitScreen = lazy(() =>
  import('../screens/weekly-cockpit/weekly-cockpit-screen').then(
    (m) => ({ default: m.WeeklyCockpitScreen }),
    () => ({ default: CockpitUnavailable }),
  ),
);
const ConvertScreen = lazy(() => import('../screens/convert/convert-screen').then((m) => ({ default: m.ConvertScreen })));
const HelpScreen = lazy(() => import('../screens/help/help-screen').then((m) => ({ default: m.HelpScreen })));
const HistoryScreen = lazy(() => import('../screens/history/history-screen').then((m) => ({ default: m.HistoryScreen })));
const QaScreen = lazy(() => import('../screens/qa/qa-screen').then((m) => ({ default: m.QaScreen })));
const SecurityScreen = lazy(() => import('../screens/security/security-screen').then((m) => ({ default: m.SecurityScreen })));
const SettingsScreen = lazy(() => import('../screens/settings/settings-screen').then((m) => ({ default: m.SettingsScreen })));

const DEFAULTS_IN_USE_TEXT = '既定の設定で表示しています。設定を保存すると、保存済みの設定は置き換えられます。';

export function AppShell() {
  const [route, setRoute] = useState<RouteId>(START_ROUTE);
  const [consent, setConsent] = useState<LegalConsentStatus | null>(null);
  const [consentLoaded, setConsentLoaded] = useState(false);
  // The settings and the badge's records as their newest reads answered.
  const [reads] = useState(() =>
    createSharedReadsStore({
      settings: getSettings,
      hotMasterSummary: getHotCodeMasterSummary,
      stockSnapshots: getStockSnapshots,
    }),
  );
  const shared = useSyncExternalStore(reads.subscribe, reads.getState);
  const settingsLoaded = shared.settings.answered > 0;
  const settings = shared.settings.value?.ok ? shared.settings.value.value : DEFAULT_SETTINGS;
  // Why the stored settings could not be read: the screens go on with the
  // defaults, and say so.
  const settingsFailure = shared.settings.value?.ok === false ? shared.settings.value.message : null;
  const settingsReading = shared.settings.answered < shared.settings.asked;
  const [startupUpdateNotice, setStartupUpdateNotice] = useState<string | null>(null);
  const [updateAvailableVersion, setUpdateAvailableVersion] = useState<string | null>(null);
  const [filePaths, setFilePaths] = useState<string[]>([]);
  // What the shown screen asks before it is left (unsaved settings).
  const leaveGuard = useRef<LeaveGuard | null>(null);
  const routeRef = useRef(route);
  routeRef.current = route;

  const navigate = useCallback(async (next: RouteId) => {
    if (next === routeRef.current) return;
    const guard = leaveGuard.current;
    if (guard && !(await guard())) return;
    leaveGuard.current = null;
    setRoute(next);
  }, []);
  const onLeaveGuardChange = useCallback((guard: LeaveGuard | null) => {
    leaveGuard.current = guard;
  }, []);

  useEffect(() => {
    const startup = takeStartupReads();
    startup.consent.then(setConsent, () => setConsent(null)).finally(() => setConsentLoaded(true));
    void reads.readSettings(startup.settings);
  }, [reads]);

  const consentCurrent = isConsentCurrent(consent);

  useEffect(() => {
    if (!consentCurrent) return;
    // A read that fails leaves its item unknown: the badge never counts as
    // missing what could not be read. The pre-import screen shows why.
    void reads.readHotMasterSummary().catch(() => null);
    void reads.readStockSnapshots().catch(() => null);
  }, [consentCurrent, reads]);

  const checkUpdatesOnStartup = settings.checkUpdatesOnStartup;
  useEffect(
    () =>
      startStartupUpdateCheck({ settingsLoaded, checkUpdatesOnStartup, consent }, checkForAppUpdate, (update) => {
        setUpdateAvailableVersion(update.version);
        setStartupUpdateNotice(startupUpdateNoticeText(update.version));
        setRoute('settings');
      }),
    [settingsLoaded, checkUpdatesOnStartup, consent],
  );

  const onFilesSelected = useCallback((paths: string[]) => setFilePaths((list) => appendCyoPaths(list, paths)), []);
  const onFileRemove = useCallback((path: string) => setFilePaths((list) => removeCyoPath(list, path)), []);

  if (!consentLoaded) return <LoadingNotice />;

  if (!consentCurrent) {
    return <ConsentScreen onAccepted={setConsent} />;
  }

  // None until every record the badge counts has been read.
  const missing = shared.missing ?? 0;

  return (
    <div className="flex h-full">
      <Sidebar
        route={route}
        onRouteChange={(next) => void navigate(next)}
        preImportMissingCount={missing}
        updateAvailableVersion={updateAvailableVersion}
      />
      {/* Focusable so that a screen of text alone still scrolls from the keyboard. */}
      <main tabIndex={0} className="qz-main h-full min-w-0 flex-1 overflow-y-auto">
        <div className="mx-auto flex w-full max-w-[1240px] flex-col gap-8 p-8">
          {settingsFailure !== null && (
            <div className="flex flex-col gap-3">
              <ErrorBox
                title="設定を読み込めませんでした"
                messages={failureMessages([settingsFailure, DEFAULTS_IN_USE_TEXT])}
                testId="settings-error"
              />
              <div>
                <Button variant="outline" disabled={settingsReading} onClick={() => void reads.readSettings()}>
                  <RefreshCw aria-hidden="true" />
                  設定を再読み込み
                </Button>
              </div>
            </div>
          )}
          <Suspense fallback={null}>
          {route === 'weekly-cockpit' && (
            <WeeklyCockpitScreen
              settings={settings}
              reads={reads}
              filePaths={filePaths}
              onFilesSelected={onFilesSelected}
              onFileRemove={onFileRemove}
              onRouteChange={(next) => void navigate(next)}
            />
          )}
          {route === 'convert' && (
            <ConvertScreen
              settings={settings}
              settingsFailure={settingsFailure}
              reads={reads}
              filePaths={filePaths}
              onFilesSelected={onFilesSelected}
              onFileRemove={onFileRemove}
            />
          )}
          {route === 'history' && <HistoryScreen />}
          {route === 'settings' && (
            <SettingsScreen
              settings={settings}
              settingsFailure={settingsFailure}
              reads={reads}
              startupUpdateNotice={startupUpdateNotice}
              onUpdateAvailableChange={setUpdateAvailableVersion}
              onLeaveGuardChange={onLeaveGuardChange}
            />
          )}
          {route === 'security' && <SecurityScreen />}
          {route === 'qa' && <QaScreen />}
          {route === 'help' && <HelpScreen />}
          </Suspense>
        </div>
      </main>
    </div>
  );
}

function LoadingNotice() {
  return (
    <div className="flex h-full items-center justify-center p-8">
      <p role="status" className="border border-border bg-white px-6 py-4 text-sm">
        起動前の確認情報を読み込んでいます。
      </p>
    </div>
  );
}

// The cockpit's code is embedded in the program; it fails to load only when
// the program's own file is damaged.
function CockpitUnavailable() {
  return (
    <p role="alert" className="border border-destructive bg-destructive-fill px-4 py-3 text-sm text-destructive">
      週次在庫の画面を読み込めませんでした。アプリを再インストールしてください。
    </p>
  );
}
