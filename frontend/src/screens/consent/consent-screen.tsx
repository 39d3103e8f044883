// Shown until the user has accepted the current three documents. Accepting
// records the versions through the back end; declining ends the application.
import { Check, CircleCheck, FileText, LoaderCircle, Power, ShieldCheck } from 'lucide-react';
import { useId, useRef, useState } from 'react';
import { acceptLegalConsent } from '../../lib/commands';
import { CURRENT_DOCUMENT_VERSIONS } from '../../lib/consent';
import { errorText } from '../../lib/errors';
import { exitApp } from '../../lib/host';
import type { LegalConsentStatus } from '../../lib/types';
import { Button } from '../../ui/button';
import { Checkbox } from '../../ui/checkbox';
import { Label } from '../../ui/label';
import { Tabs, TabsContent, TabsList, TabsTrigger } from '../../ui/tabs';
import { LEGAL_DOCUMENTS, type LegalDocument } from './legal-documents';

const KEY_POINTS = [
  'レセプトデータ、医薬品マスター、HOTコードマスター、現在庫CSVは端末内で処理します。',
  '自動アップロード、広告、解析、テレメトリ、自動クラッシュログ送信は行いません。',
  '需要予測、発注リスト、GS1バーコード、CSV、PDFは参考情報です。発注前に必ず確認してください。',
  'サポートへファイルや画面を提示する場合は、不要な患者情報やレセプト本文を削除・マスキングしてください。',
];

const SAVE_FAILED_TEXT = '同意状態を保存できませんでした。';
const DECLINED_TEXT = '同意いただけない場合、Tavrel Orrinは利用できません。アプリを終了してください。';

function LegalArticle({ document }: { document: LegalDocument }) {
  const Icon = document.key === 'privacy' ? ShieldCheck : FileText;
  const headingId = `legal-${document.key}-title`;
  return (
    <article
      aria-labelledby={headingId}
      tabIndex={0}
      className="max-h-[420px] overflow-y-auto border border-border bg-white p-6 text-sm leading-7"
    >
      <Icon className="size-6 text-primary" aria-hidden="true" />
      <p className="mt-3 text-xs text-muted-foreground">制定日・最終改定日：{document.effectiveDate}</p>
      <h2 id={headingId} className="mt-1 text-xl font-bold">
        {document.title}
      </h2>
      <p className="mt-2">{document.lead}</p>
      {document.sections.map((section, index) => (
        <section key={section.title} className="mt-5">
          <h3 className="font-bold">
            {index + 1}. {section.title}
          </h3>
          {section.paragraphs.map((paragraph) => (
            <p key={paragraph} className="mt-2">
              {paragraph}
            </p>
          ))}
        </section>
      ))}
    </article>
  );
}

export function ConsentScreen({ onAccepted }: { onAccepted: (status: LegalConsentStatus) => void }) {
  const [checked, setChecked] = useState(false);
  const [saving, setSaving] = useState(false);
  const [declined, setDeclined] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const savingRef = useRef(false);
  const checkboxId = useId();

  const accept = async () => {
    if (!checked || savingRef.current) return;
    savingRef.current = true;
    setSaving(true);
    setError(null);
    try {
      onAccepted(await acceptLegalConsent({ ...CURRENT_DOCUMENT_VERSIONS }));
    } catch (failure) {
      setError(errorText(failure, SAVE_FAILED_TEXT));
    } finally {
      savingRef.current = false;
      setSaving(false);
    }
  };

  const decline = () => {
    setDeclined(true);
    exitApp(0).catch(() => {});
  };

  return (
    <main className="h-full overflow-y-auto bg-muted">
      <div className="mx-auto flex w-full max-w-[1120px] flex-col gap-6 p-8">
        <header className="flex flex-col gap-6 border border-border bg-white p-8 lg:flex-row lg:items-start">
          <div className="flex-1">
            <p className="inline-block bg-primary px-2 py-0.5 text-xs font-bold text-primary-foreground">初回確認</p>
            <h1 className="mt-3 text-[30px] leading-tight font-bold">Tavrel Orrinを利用する前にご確認ください</h1>
            <p className="mt-3 text-sm leading-7">
              本アプリは薬局のレセプトデータ等を端末内で処理する業務支援ツールです。
              利用規約、プライバシーポリシー、個人データ取扱い補足条項を確認し、同意した場合のみ利用できます。
            </p>
          </div>
          <div className="border border-border bg-muted p-4 text-sm lg:w-[320px]">
            <p className="font-bold">同意記録に保存する情報</p>
            <p className="mt-2">規約バージョン、同意日時、アプリバージョンのみ</p>
            <p className="mt-1 text-muted-foreground">患者情報、レセプト本文、入力ファイルパスは保存しません。</p>
          </div>
        </header>

        <ul className="grid grid-cols-1 gap-3 md:grid-cols-2">
          {KEY_POINTS.map((point) => (
            <li key={point} className="flex items-start gap-3 border border-border bg-white p-4 text-sm leading-6">
              <CircleCheck className="mt-0.5 size-5 shrink-0 text-accent-foreground" aria-hidden="true" />
              <span>{point}</span>
            </li>
          ))}
        </ul>

        <Tabs defaultValue="terms" className="border border-border bg-white p-6">
          <TabsList aria-label="同意する文書">
            {LEGAL_DOCUMENTS.map((document) => (
              <TabsTrigger key={document.key} value={document.key}>
                {document.label}
              </TabsTrigger>
            ))}
          </TabsList>
          {LEGAL_DOCUMENTS.map((document) => (
            <TabsContent key={document.key} value={document.key}>
              <LegalArticle document={document} />
            </TabsContent>
          ))}
        </Tabs>

        <section aria-label="同意の確認" className="flex flex-col gap-4 border border-border bg-white p-6">
          {declined && (
            <div role="alert" className="border border-destructive bg-error-box p-4 text-sm font-bold text-destructive">
              {DECLINED_TEXT}
            </div>
          )}
          {error && (
            <div role="alert" className="border border-destructive bg-error-box p-4 text-sm font-bold text-destructive">
              {error}
            </div>
          )}
          <div className="flex items-start gap-3">
            <Checkbox
              id={checkboxId}
              checked={checked}
              onCheckedChange={(state) => setChecked(state === true)}
              className="mt-0.5"
            />
            <Label htmlFor={checkboxId} className="cursor-pointer leading-6">
              私は、Tavrel Orrin 利用規約、プライバシーポリシー、個人データ取扱い補足条項を読み、
              内容を理解し、同意します。
            </Label>
          </div>
          <div className="flex flex-wrap gap-3">
            <Button className="min-w-[220px]" disabled={!checked || saving} onClick={accept}>
              {saving ? <LoaderCircle className="animate-spin" aria-hidden="true" /> : <Check aria-hidden="true" />}
              同意して開始する
            </Button>
            <Button variant="outline" onClick={decline}>
              <Power aria-hidden="true" />
              同意しない
            </Button>
          </div>
        </section>
      </div>
    </main>
  );
}
