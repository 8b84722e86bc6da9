#pragma once

// The review's balances: by account, by auxiliary account, suspense accounts.

#include "brelvix/fec_table.h"

#include <string>
#include <string_view>
#include <vector>

namespace brelvix {

// Account type of a check.
enum class TypeCompte { General, Fournisseur, Client };
std::string_view type_compte_text(TypeCompte t); // "General", "Fournisseur", "Client"

// A row of the account balance table (amounts at df.amount_scale).
struct AccountBalance {
    std::uint32_t compte_num = 0; // CompteNum pool id
    std::uint32_t compte_lib = 0; // CompteLib pool id
    std::int64_t debit = 0;
    std::int64_t credit = 0;
    std::int64_t solde = 0; // debit - credit
    bool is_anomaly = false;
};

// A row of the auxiliary balance table.
struct AuxBalance {
    std::uint32_t compte_num = 0;
    std::uint32_t compte_lib = 0;
    std::uint32_t comp_aux_lib = 0; // CompAuxLib pool id
    std::int64_t debit = 0;
    std::int64_t credit = 0;
    std::int64_t solde = 0;
    bool is_anomaly = false;
};

// The accounts under compte_prefix whose balance breaks the sign rule the
// prefix selects and reaches seuil_solde in absolute value; ascending account
// number, then label.
std::vector<AccountBalance>
preparer_donnees_gene(const FecTable& df, std::string_view compte_prefix, double seuil_solde);

struct AuxAnomalies {
    std::vector<AuxBalance> anomalies;
    EntryList details_anomalies; // unlettered entries of the flagged sub-accounts
};

// Suppliers ("Fournisseur") in debit or customers ("Client") in credit under
// compte_prefix, told apart by their CompAuxLib.
AuxAnomalies preparer_donnees_aux(const FecTable& df, std::string_view compte_prefix,
                                  double seuil_solde, TypeCompte type_compte);

struct SuspenseAccounts {
    std::vector<AccountBalance> anomalies; // accounts not settled
    EntryList details;                     // every unlettered entry under the prefix
};

SuspenseAccounts preparer_donnees_compte_471(const FecTable& df, double seuil_solde = 0.05);
SuspenseAccounts preparer_donnees_compte_467(const FecTable& df, double seuil_solde = 0.05);

// The entries under compte_prefix. Throws "La colonne 'CompteNum' est absente
// du DataFrame." when the table has no CompteNum.
EntryList detecter_mvt_cpte_gene(const FecTable& df, std::string_view compte_prefix);

// The fixed-asset entries (2, not 28) of the fiscal year outside the opening
// journals.
EntryList lister_nouvelles_immobilisations(const FecTable& df, Day date_ouverture, Day date_cloture,
                                           const std::vector<std::string>& journal_codes_an_used);

} // namespace brelvix
