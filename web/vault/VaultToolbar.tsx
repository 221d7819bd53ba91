import { Building2, ChevronRight, Lock, Search, X } from "lucide-react";
import type { DocspaceFolder } from "../requests/folders";
import type { VaultStore } from "./vaultState";
import type { UiTexts } from "../shared/texts";
import { cx, Select, TextInput } from "../shared/ui";
import type { VaultState } from "./vaultState";
import { type VaultFilter, type VaultSort, vaultFilters, vaultSorts } from "./vaultView";

const filterLabel: Record<VaultFilter, keyof UiTexts> = {
  all: "vaultFilterAll",
  favorites: "vaultFilterFavorites",
  shared_with_me: "vaultFilterSharedWithMe",
  shared_by_me: "vaultFilterSharedByMe",
  recent: "vaultFilterRecent",
};
const sortLabel: Record<VaultSort, keyof UiTexts> = {
  date_desc: "vaultSortDate",
  name_asc: "vaultSortName",
  size_desc: "vaultSortSize",
};

const chip = (active: boolean) =>
  cx(
    "rounded-lg px-3 py-1.5 text-xs font-semibold transition",
    active
      ? "bg-sky-500/20 text-sky-200 ring-1 ring-sky-400/40"
      : "text-slate-400 hover:bg-slate-800 hover:text-slate-200",
  );

/** Scope switch, breadcrumb, search, filter chips and sort of the vault. */
export function VaultToolbar(props: {
  state: VaultState;
  update: VaultStore["update"];
  texts: UiTexts;
  hasOrganization: boolean;
  breadcrumb: DocspaceFolder[];
  currentFolder: DocspaceFolder | undefined;
  globalSearch: boolean;
}) {
  const { state, update, texts, breadcrumb } = props;
  const org = state.vaultScope === "organization";
  const RootIcon = org ? Building2 : Lock;
  const parentId = props.currentFolder?.parent_id ?? null;
  return (
    <div className="mb-4 space-y-3">
      {props.hasOrganization && (
        <div className="flex gap-2">
          {(["personal", "organization"] as const).map((scope) => (
            <button
              key={scope}
              type="button"
              className={chip(state.vaultScope === scope)}
              onClick={() => update({ vaultScope: scope, currentFolderId: null })}
            >
              {scope === "personal" ? texts.myVault : texts.companySpace}
            </button>
          ))}
        </div>
      )}
      <nav className="flex flex-wrap items-center gap-1 text-xs" data-testid="vault-breadcrumb">
        <button
          type="button"
          className={chip(state.currentFolderId === null)}
          onClick={() => update({ currentFolderId: null, vaultSearch: "" })}
        >
          <RootIcon className="mr-1 inline h-3.5 w-3.5" aria-hidden="true" />
          {org ? texts.vaultRootOrg : texts.vaultRootPersonal}
        </button>
        {breadcrumb.map((folder, index) => (
          <span key={folder.id} className="flex items-center gap-1">
            <ChevronRight className="h-3.5 w-3.5 text-slate-600" aria-hidden="true" />
            <button
              type="button"
              className={chip(index === breadcrumb.length - 1)}
              onClick={() => update({ currentFolderId: folder.id, vaultSearch: "" })}
            >
              {folder.name}
            </button>
          </span>
        ))}
        {state.currentFolderId !== null && (
          <button
            type="button"
            className={cx(chip(false), "ml-auto")}
            onClick={() => update({ currentFolderId: parentId && props.currentFolder ? parentId : null })}
          >
            {texts.back}
          </button>
        )}
      </nav>
      <div className="flex items-center gap-2">
        <div className="relative flex-1">
          <TextInput
            icon={<Search className="h-4 w-4" aria-hidden="true" />}
            value={state.vaultSearch}
            placeholder={texts.searchPlaceholder}
            onChange={(event) => update({ vaultSearch: event.target.value })}
          />
          {state.vaultSearch !== "" && (
            <button
              type="button"
              aria-label={texts.cancel}
              className="absolute inset-y-0 right-2 text-slate-500 hover:text-slate-200"
              onClick={() => update({ vaultSearch: "" })}
            >
              <X className="h-4 w-4" aria-hidden="true" />
            </button>
          )}
        </div>
        {props.globalSearch && (
          <span
            className="rounded-full bg-amber-400/15 px-2.5 py-1 text-[11px] text-amber-300"
            data-testid="global-search-badge"
          >
            {texts.globalSearchBadge}
          </span>
        )}
      </div>
      <div className="flex flex-wrap items-center gap-2">
        {vaultFilters.map((filter) => (
          <button
            key={filter}
            type="button"
            className={chip(state.vaultFilter === filter)}
            onClick={() => update({ vaultFilter: filter })}
          >
            {texts[filterLabel[filter]]}
          </button>
        ))}
        <Select
          className="ml-auto w-auto"
          value={state.vaultSort}
          aria-label={texts.vaultSortDate}
          onChange={(event) => update({ vaultSort: event.target.value as VaultSort })}
        >
          {vaultSorts.map((sort) => (
            <option key={sort} value={sort}>
              {texts[sortLabel[sort]]}
            </option>
          ))}
        </Select>
      </div>
    </div>
  );
}
