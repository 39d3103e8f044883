// The consent gate: loading notice, accepting, declining, failures, and the
// screen's accessibility, in Chromium against the real back end.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, beforeEach, describe, test } from 'node:test';
import {
  APP_VERSION,
  CURRENT_CONSENT,
  assertKeyboardReachable,
  assertNoSeriousAxeViolations,
  startHarness,
} from './harness.mjs';

const LOADING = '起動前の確認情報を読み込んでいます。';
const HEADING = 'Tavrel Orrinを利用する前にご確認ください';
const DECLINED = '同意いただけない場合、Tavrel Orrinは利用できません。アプリを終了してください。';
const AGREE_LABEL = '私は、Tavrel Orrin 利用規約、プライバシーポリシー、個人データ取扱い補足条項を読み、 内容を理解し、同意します。';

let h;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h?.close();
});
beforeEach(() => {
  h.resetData();
});

const acceptButton = (page) => page.getByRole('button', { name: '同意して開始する' });
const navigation = (page) => page.getByRole('navigation', { name: '主要ナビゲーション' });

describe('the consent gate', () => {
  test('shows only the loading notice until the consent status arrives', async () => {
    let release;
    const page = await h.openApp({
      setup: async (context) => {
        release = await h.holdCommand(context, 'get_legal_consent');
      },
    });
    const notice = page.getByText(LOADING, { exact: true });
    await notice.waitFor();
    assert.equal(await page.getByRole('heading', { name: HEADING }).count(), 0);
    assert.equal(await navigation(page).count(), 0);
    release();
    await page.getByRole('heading', { name: HEADING }).waitFor();
    assert.equal(await notice.count(), 0);
  });

  test('a fresh profile shows the consent screen with its texts, documents and an unticked box', async () => {
    const page = await h.openApp();
    await page.getByRole('heading', { name: HEADING, level: 1 }).waitFor();
    for (const text of [
      '初回確認',
      '本アプリは薬局のレセプトデータ等を端末内で処理する業務支援ツールです。 利用規約、プライバシーポリシー、個人データ取扱い補足条項を確認し、同意した場合のみ利用できます。',
      '同意記録に保存する情報',
      '規約バージョン、同意日時、アプリバージョンのみ',
      '患者情報、レセプト本文、入力ファイルパスは保存しません。',
      'レセプトデータ、医薬品マスター、HOTコードマスター、現在庫CSVは端末内で処理します。',
      '自動アップロード、広告、解析、テレメトリ、自動クラッシュログ送信は行いません。',
      '需要予測、発注リスト、GS1バーコード、CSV、PDFは参考情報です。発注前に必ず確認してください。',
      'サポートへファイルや画面を提示する場合は、不要な患者情報やレセプト本文を削除・マスキングしてください。',
      AGREE_LABEL,
    ]) {
      assert.equal(await page.getByText(text, { exact: true }).count(), 1, text);
    }
    assert.deepEqual(await page.getByRole('tab').allTextContents(), ['利用規約', 'プライバシーポリシー', 'DPA']);
    assert.equal(await page.getByRole('tab', { name: '利用規約' }).getAttribute('aria-selected'), 'true');
    const panel = page.getByRole('tabpanel');
    assert.ok((await panel.textContent()).includes('制定日・最終改定日：2026年7月1日'));
    assert.ok((await panel.textContent()).includes('Tavrel Orrin 利用規約'));
    for (const [tab, title, lastSection] of [
      ['プライバシーポリシー', 'Tavrel Orrin プライバシーポリシー', 'サポート時の取扱い'],
      ['DPA', 'Tavrel Orrin 個人データ取扱い補足条項', '最小限の提供'],
    ]) {
      await page.getByRole('tab', { name: tab }).click();
      await page.getByRole('heading', { name: title }).waitFor();
      assert.equal(await page.getByRole('heading', { name: new RegExp(lastSection) }).count(), 1);
    }
    assert.equal(await page.getByRole('checkbox', { name: AGREE_LABEL }).getAttribute('aria-checked'), 'false');
    assert.equal(await acceptButton(page).isDisabled(), true);
    await h.screenshot(page, 'consent');
  });

  test('accepting records the three versions once and opens the application', async () => {
    let release;
    const page = await h.openApp({
      setup: async (context) => {
        release = await h.holdCommand(context, 'accept_legal_consent');
      },
    });
    await page.getByRole('checkbox', { name: AGREE_LABEL }).click();
    assert.equal(await acceptButton(page).isEnabled(), true);
    await acceptButton(page).click();
    // While saving the button is disabled, so a second click does nothing.
    assert.equal(await acceptButton(page).isDisabled(), true);
    await acceptButton(page).click({ force: true });
    release();
    await navigation(page).waitFor();
    const record = JSON.parse(readFileSync(join(h.appDataDir, 'legal_consent.json'), 'utf8'));
    assert.deepEqual(
      { termsVersion: record.termsVersion, privacyVersion: record.privacyVersion, dpaVersion: record.dpaVersion },
      CURRENT_CONSENT,
    );
    assert.equal(record.appVersion, APP_VERSION);
    assert.ok(Math.abs(Date.parse(record.acceptedAt) - Date.now()) < 60_000, record.acceptedAt);
    assert.deepEqual(h.host.exits, []);
    assert.deepEqual(h.pageErrors, []);
  });

  test('declining shows the notice and ends the application with code 0, writing nothing', async () => {
    const page = await h.openApp();
    await page.getByRole('button', { name: '同意しない' }).click();
    await page.getByText(DECLINED, { exact: true }).waitFor();
    assert.deepEqual(h.host.exits, [{ code: 0 }]);
    assert.deepEqual(h.dataFiles(), []);
  });

  test('a refused exit leaves the screen with the notice', async () => {
    const page = await h.openApp();
    h.host.handle = async (_page, operation) => ({ ok: false, value: `host operation \`${operation}\` failed` });
    try {
      await page.getByRole('button', { name: '同意しない' }).click();
      await page.getByText(DECLINED, { exact: true }).waitFor();
      assert.equal(await page.getByRole('heading', { name: HEADING }).count(), 1);
    } finally {
      delete h.host.handle;
    }
  });

  test('a consent to older documents shows the screen again', async () => {
    mkdirSync(h.appDataDir, { recursive: true });
    writeFileSync(
      join(h.appDataDir, 'legal_consent.json'),
      JSON.stringify({
        termsVersion: 'tavrel_orrin_terms_2025_01_01',
        privacyVersion: CURRENT_CONSENT.privacyVersion,
        dpaVersion: CURRENT_CONSENT.dpaVersion,
        acceptedAt: '2025-01-01T00:00:00+00:00',
        appVersion: '0.1.7',
      }),
    );
    const page = await h.openApp();
    await page.getByRole('heading', { name: HEADING }).waitFor();
    assert.equal(await navigation(page).count(), 0);
  });

  test('a failed save shows the back end message and lets the user try again', async () => {
    // A plain file where the data folder should be: the folder cannot be made.
    mkdirSync(h.dataHome, { recursive: true });
    writeFileSync(h.appDataDir, 'not a folder');
    const page = await h.openApp();
    await page.getByRole('checkbox', { name: AGREE_LABEL }).click();
    await acceptButton(page).click();
    await page.getByRole('alert').filter({ hasText: '同意情報フォルダを作成できませんでした。' }).waitFor();
    assert.equal(await acceptButton(page).isEnabled(), true);
    h.resetData();
    await acceptButton(page).click();
    await navigation(page).waitFor();
  });

  test('passes axe-core and every control is reached with the keyboard, with a visible focus', async () => {
    const page = await h.openApp();
    await page.getByRole('heading', { name: HEADING }).waitFor();
    await assertNoSeriousAxeViolations(page);
    await assertKeyboardReachable(page, ['利用規約', 'Tavrel Orrin 利用規約', '私は、Tavrel Orrin', '同意しない']);
    // The box is ticked from the keyboard, which enables the accept button.
    await page.getByRole('checkbox', { name: AGREE_LABEL }).focus();
    await page.keyboard.press('Space');
    await assertKeyboardReachable(page, ['同意して開始する', '同意しない']);
    // The tabs move with the arrow keys.
    await page.getByRole('tab', { name: '利用規約' }).focus();
    await page.keyboard.press('ArrowRight');
    // The tabs move the focus after the key's event, and select on focus.
    await page.getByRole('tab', { name: 'プライバシーポリシー', selected: true }).waitFor();
    await assertNoSeriousAxeViolations(page);
    assert.deepEqual(h.policyViolations, []);
  });
});
